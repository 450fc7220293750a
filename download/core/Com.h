#pragma once

#include "common/Result.h"
#include "download/core/SerialLine.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

namespace orvan::download {

class ReceiveJournal;

// The serial control Com: the line to the exchange at "9600,n,8,1" without handshaking, DTR
// on and RTS off from opening. It reads everything that arrives into its own buffer, so no
// character is ever dropped however long the exchange sends, and hands every chunk to the
// journal before the chunk can be counted or read.
class Com : public QObject, public SerialLine
{
    Q_OBJECT
public:
    explicit Com(QObject* parent = nullptr);
    ~Com() override;

    // Port 1 or 2.
    int CommPort = 2;
    // Characters returned by one Input at most.
    int InputLen = 64;

    // A device that replaces the one of CommPort for this Com (the command line's --device).
    QString Device;
    // The device for CommPort: Device if set, else the setting "Com<N> Device" if set, else
    // the system's default.
    QString deviceName() const;

    Status setPortOpen(bool open) override;
    bool PortOpen() const override;
    // Both may be set while the port is closed; they then apply at the next opening.
    Status setDTREnable(bool on) override;
    Status setRTSEnable(bool on) override;
    int InBufferCount() override;
    QByteArray Input() override;
    QString portLostError() const override;

    // Every chunk read from the device goes to the journal first. A failed append keeps the
    // bytes anyway; the first failure stays in journalError.
    void setJournal(ReceiveJournal* journal)
    {
        m_journal = journal;
        m_journalError.clear(); // a new journal starts without the old one's failure
    }
    QString journalError() const { return m_journalError; }

    // The message for a port that does not open. deviceGroup is the group that owns the
    // device when the user lacks the permission for it, else empty.
    static QString openFailureText(const QString& device, int port,
                                   QSerialPort::SerialPortError error, const QString& reason,
                                   const QString& deviceGroup);

private:
    void readArrived();
    void errorOccurred(QSerialPort::SerialPortError error);
    Status setControlLine(const char* name, bool on, bool (QSerialPort::*set)(bool));

    QSerialPort m_port;
    QByteArray m_buffer;
    bool m_DTREnable = true;
    bool m_RTSEnable = false;
    ReceiveJournal* m_journal = nullptr;
    QString m_journalError;
    QString m_lostError;
    QString m_device; // as opened, for messages
};

} // namespace orvan::download
