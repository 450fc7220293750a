#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace orvan::store {
class Maske;
}

namespace orvan::download {

// Notices calls that another program (the command-line download, another PC on a server
// database) stored in the database the record buffer has open: the data version changes
// whenever another connection commits, never for this connection's own writes.
class ExternalChanges : public QObject
{
    Q_OBJECT
public:
    // maske: the record buffer, or null while there is none. mayReload: false while the
    // owner cannot reload (a dialog is open); a change is then reported once it may.
    ExternalChanges(std::function<store::Maske*()> maske, std::function<bool()> mayReload,
                    int intervalMs = 2000, QObject* parent = nullptr);

    // Looks once; emits changed() when another connection has committed since the last look.
    void poll();
    // Takes the database as it is now as seen: call when the list has just been read.
    void sync();

Q_SIGNALS:
    void changed();

private:
    void look(bool report);

    std::function<store::Maske*()> m_maske;
    std::function<bool()> m_mayReload;
    QTimer m_timer;
    const void* m_handle = nullptr; // the connection the version belongs to
    qint64 m_version = -1;
};

} // namespace orvan::download
