#include "common/OutputFile.h"

#include "common/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace orvan::common {

namespace {

QString canonical(const QString& path)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? info.absoluteFilePath() : resolved;
}

bool isDatabaseFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(32);
    return head.startsWith(QByteArrayLiteral("SQLite format 3\0")) ||
           head.mid(4, 15) == QByteArrayLiteral("Standard Jet DB") ||
           head.mid(4, 15) == QByteArrayLiteral("Standard ACE DB");
}

bool isInJournalFolder(const QString& path)
{
    const QString folder = canonical(joinPath(dataFolder(), QStringLiteral("journal")));
    const QString parent = canonical(QFileInfo(path).absolutePath());
    return parent == folder;
}

} // namespace

Status checkOutputTarget(const QString& path, Overwrite overwrite, const QStringList& keep)
{
    if (path.isEmpty())
        return Error{QStringLiteral("Es ist keine Ausgabedatei angegeben.")};
    const QFileInfo info(path);
    const QString target = canonical(path);
    for (const QString& kept : keep)
        if (!kept.isEmpty() && canonical(kept) == target)
            return Error{QStringLiteral("„%1“ ist die geöffnete Datenbank; sie wird nicht "
                                        "überschrieben. Bitte einen anderen Dateinamen wählen.")
                             .arg(path)};
    if (isInJournalFolder(path))
        return Error{QStringLiteral("„%1“ liegt im Ordner der Download-Journale; dort wird nichts "
                                    "überschrieben. Bitte einen anderen Ordner wählen.")
                         .arg(path)};
    if (!info.exists())
        return {};
    if (info.isDir())
        return Error{QStringLiteral("„%1“ ist ein Ordner, keine Datei.").arg(path)};
    if (isDatabaseFile(path))
        return Error{QStringLiteral("„%1“ ist eine Datenbank; sie wird nicht überschrieben. Bitte "
                                    "einen anderen Dateinamen wählen.")
                         .arg(path)};
    if (overwrite == Overwrite::Refuse)
        return Error{
            QStringLiteral("Die Datei „%1“ gibt es schon; sie wird nicht ersetzt.").arg(path)};
    return {};
}

OutputFile::OutputFile(const QString& path) : m_path(path), m_file(path), m_device(*this) {}

OutputFile::~OutputFile() = default;

Result<QString> OutputFile::openNamed()
{
    // A link is replaced in its target's folder, as QSaveFile does.
    const QFileInfo info(m_path);
    m_namedTarget = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    m_named = std::make_unique<QTemporaryFile>(m_namedTarget + QStringLiteral(".XXXXXX"));
    if (!m_named->open()) {
        const QString reason = m_named->errorString();
        m_named.reset();
        return Error{
            QStringLiteral("Die Datei „%1“ kann nicht angelegt werden: %2").arg(m_path, reason)};
    }
    m_named->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return m_named->fileName();
}

Status OutputFile::open()
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Error{
            QStringLiteral("Die Datei „%1“ kann nicht angelegt werden: %2").arg(m_path, failure())};
    m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_device.open(QIODevice::WriteOnly);
    return {};
}

qint64 OutputFile::Device::writeData(const char* data, qint64 length)
{
    if (!m_owner.m_failure.isEmpty()) {
        setErrorString(m_owner.m_failure);
        return -1;
    }
    qint64 done = 0;
    while (done < length) {
        const qint64 n = m_owner.m_file.write(data + done, length - done);
        if (n <= 0) {
            m_owner.m_failure = m_owner.failure();
            setErrorString(m_owner.m_failure);
            return -1;
        }
        done += n;
    }
    m_owner.m_written += done;
    return done;
}

Status OutputFile::commit()
{
    if (m_named) {
        // The writer has closed its own handle; ours reaches the same file.
        QString reason;
        if (::fsync(m_named->handle()) != 0 ||
            std::rename(QFile::encodeName(m_named->fileName()).constData(),
                        QFile::encodeName(m_namedTarget).constData()) != 0)
            reason = QString::fromLocal8Bit(std::strerror(errno));
        if (reason.isEmpty()) {
            m_named->setAutoRemove(false);
            m_named.reset();
            return {};
        }
        m_named.reset(); // removes the temporary file
        return Error{QStringLiteral("Die Datei „%1“ konnte nicht vollständig geschrieben werden "
                                    "(%2); es wurde nichts gespeichert.")
                         .arg(m_path, reason)};
    }
    m_device.close();
    if (m_failure.isEmpty() && m_file.error() == QFileDevice::NoError &&
        m_file.size() == m_written && m_file.commit())
        return {};
    const QString reason = m_failure.isEmpty() ? failure() : m_failure;
    m_file.cancelWriting();
    return Error{QStringLiteral("Die Datei „%1“ konnte nicht vollständig geschrieben werden "
                                "(%2); es wurde nichts gespeichert.")
                     .arg(m_path, reason)};
}

QString OutputFile::failure() const
{
    // Qt reports a full disk (ENOSPC) as a resource error; a write that stops short without an
    // error is a full disk or a file-size limit as well.
    if (m_file.error() == QFileDevice::ResourceError || m_file.error() == QFileDevice::NoError)
        return QStringLiteral("der Datenträger ist voll");
    return m_file.errorString();
}

} // namespace orvan::common
