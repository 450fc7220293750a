#include "download/core/Com.h"

#include "common/Settings.h"
#include "download/core/ReceiveJournal.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvan::download {

namespace {

// The group that owns the device, when the user may not read and write it; else empty.
QString deniedDeviceGroup(const QString& device)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(device);
    if (::access(path.constData(), R_OK | W_OK) == 0 || errno != EACCES)
        return {};
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0)
        return {};
    if (const group* g = ::getgrgid(st.st_gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(st.st_gid);
#else
    Q_UNUSED(device);
    return {};
#endif
}

} // namespace

Com::Com(QObject* parent) : QObject(parent)
{
    // 0 means unlimited: Qt keeps reading from the device whatever we have not taken yet.
    m_port.setReadBufferSize(0);
    connect(&m_port, &QSerialPort::readyRead, this, &Com::readArrived);
    connect(&m_port, &QSerialPort::errorOccurred, this, &Com::errorOccurred);
}

Com::~Com()
{
    if (m_port.isOpen())
        m_port.close();
}

QString Com::deviceName() const
{
    if (!Device.isEmpty())
        return Device;
    const QString configured =
        common::Settings::read(QStringLiteral("Com%1 Device").arg(CommPort)).trimmed();
    if (!configured.isEmpty())
        return configured;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(CommPort);
#else
    return QStringLiteral("/dev/ttyS%1").arg(CommPort - 1);
#endif
}

QString Com::openFailureText(const QString& device, int port, QSerialPort::SerialPortError error,
                             const QString& reason, const QString& deviceGroup)
{
    const QString head = QStringLiteral("Die Schnittstelle %1 lässt sich nicht öffnen").arg(device);
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return head +
               QStringLiteral(": Das Gerät ist nicht vorhanden (%1).\nBitte prüfen Sie die Wahl "
                              "unter „Com-Port“ und die Einstellung „Com%2 Device“.")
                   .arg(reason)
                   .arg(port);
    case QSerialPort::PermissionError:
        // Joining the group root would give the user far more than the device.
        if (deviceGroup == u"root" || deviceGroup == u"0")
            return head +
                   QStringLiteral(": Keine Berechtigung (%1).\nDas Gerät gehört der Gruppe "
                                  "„root“. Bitte lassen Sie es vom Administrator einer Gruppe "
                                  "wie „dialout“ zuordnen (zum Beispiel mit einer udev-Regel) "
                                  "und treten Sie dieser bei.")
                       .arg(reason);
        if (!deviceGroup.isEmpty())
            return head +
                   QStringLiteral(": Keine Berechtigung (%1).\nDer Benutzer muss Mitglied der "
                                  "Gruppe „%2“ sein, der das Gerät gehört (zum Beispiel mit "
                                  "„sudo usermod -aG %2 $USER“, danach neu anmelden).")
                       .arg(reason, deviceGroup);
        return head +
               QStringLiteral(": Das Gerät ist belegt (%1).\nBitte beenden Sie das Programm, "
                              "das die Schnittstelle benutzt, und versuchen Sie es erneut.")
                   .arg(reason);
    default:
        return head + QStringLiteral(" (%1).").arg(reason);
    }
}

Status Com::setPortOpen(bool open)
{
    if (open == m_port.isOpen())
        return {};
    if (!open) {
        readArrived(); // whatever came last still goes to the journal
        m_port.close();
        m_buffer.clear();
        return {};
    }
    const QString device = deviceName();
    m_device = device;
    m_buffer.clear();
    m_lostError.clear();
    m_port.setPortName(device);
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QString message = openFailureText(device, CommPort, m_port.error(),
                                                m_port.errorString(), deniedDeviceGroup(device));
        m_port.clearError();
        return Error{message};
    }
    // A device without modem-control lines (a pseudo-terminal) refuses these; the run sets
    // DTR again and learns of it then.
    (void)setControlLine("DTR", m_DTREnable, &QSerialPort::setDataTerminalReady);
    (void)setControlLine("RTS", m_RTSEnable, &QSerialPort::setRequestToSend);
    return {};
}

bool Com::PortOpen() const
{
    return m_port.isOpen();
}

Status Com::setControlLine(const char* name, bool on, bool (QSerialPort::*set)(bool))
{
    if (!m_port.isOpen())
        return {};
    if ((m_port.*set)(on))
        return {};
    const QString message =
        QStringLiteral("Die Steuerleitung %1 der Schnittstelle %2 lässt sich nicht %3 (%4).")
            .arg(QLatin1String(name), m_device,
                 on ? QStringLiteral("einschalten") : QStringLiteral("ausschalten"),
                 m_port.errorString());
    m_port.clearError();
    return Error{message};
}

Status Com::setDTREnable(bool on)
{
    m_DTREnable = on;
    return setControlLine("DTR", on, &QSerialPort::setDataTerminalReady);
}

Status Com::setRTSEnable(bool on)
{
    m_RTSEnable = on;
    return setControlLine("RTS", on, &QSerialPort::setRequestToSend);
}

void Com::readArrived()
{
    if (!m_port.isOpen())
        return;
    const QByteArray chunk = m_port.readAll();
    if (chunk.isEmpty())
        return;
    if (m_journal) {
        if (const Status kept = m_journal->append(chunk); !kept && m_journalError.isEmpty())
            m_journalError = kept.error();
    }
    m_buffer.append(chunk);
}

int Com::InBufferCount()
{
    readArrived();
    return int(m_buffer.size());
}

QByteArray Com::Input()
{
    readArrived();
    const qsizetype n = std::min<qsizetype>(m_buffer.size(), InputLen);
    QByteArray piece = m_buffer.first(n);
    m_buffer.remove(0, n);
    return piece;
}

QString Com::portLostError() const
{
    return m_lostError;
}

void Com::errorOccurred(QSerialPort::SerialPortError error)
{
    // Qt reports an unplugged adapter as a resource error, or as a read error with a stale
    // errno. Other errors belong to the call that caused them.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    // Qt's error text may be a stale one, so it is not shown.
    if (m_lostError.isEmpty())
        m_lostError = QStringLiteral("Die Verbindung über die Schnittstelle %1 ist abgebrochen: "
                                     "Das Gerät antwortet nicht mehr. Ist das Kabel oder der "
                                     "Adapter abgezogen?")
                          .arg(m_device);
    // Closed later, not inside Qt's own read notification. Bytes already read stay in
    // m_buffer, so whole lines can still be taken.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_port.isOpen() && !m_lostError.isEmpty()) {
                readArrived();
                m_port.close();
            }
        },
        Qt::QueuedConnection);
}

} // namespace orvan::download
