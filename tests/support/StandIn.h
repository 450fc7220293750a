#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace orvan::test {

// Starts the stand-in exchange (pbx-standin, see its --help) and learns its device.
class StandIn
{
public:
    explicit StandIn(const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(ORVAN_PBX_STANDIN), arguments);
        if (!m_process.waitForStarted(5000))
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        if (m_process.canReadLine())
            m_device = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    ~StandIn()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    // The pseudo-terminal to open; empty when the stand-in did not start.
    const QString& device() const { return m_device; }
    // Waits until the stand-in has written everything ("sent <bytes>").
    bool waitUntilSent(int msecs = 30000)
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(msecs))
                return false;
        return m_process.readLine().startsWith("sent ");
    }
    bool waitForFinished(int msecs = 30000) { return m_process.waitForFinished(msecs); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_device;
};

} // namespace orvan::test
