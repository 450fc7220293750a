#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace orvan::app {

// The running program listens on a local socket in the user's runtime folder (owner-only); a
// second start asks it to come to the front, then ends: there is still one instance.
class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    explicit InstanceChannel(const QString& name = QStringLiteral("orvan-vuv"),
                             QObject* parent = nullptr);
    ~InstanceChannel() override;

    // For the running instance, which holds the instance lock: a socket left by a crashed one
    // is replaced. False when the socket cannot be made; the program then runs on without.
    bool listen();

    // For a second start: asks the running instance to show itself. False when none answers.
    static bool askToShow(const QString& name = QStringLiteral("orvan-vuv"), int timeoutMs = 2000);

    static QString socketPath(const QString& name);

Q_SIGNALS:
    void showRequested();

private:
    void accept();

    QString m_name;
    QLocalServer* m_server = nullptr;
};

} // namespace orvan::app
