/*
 * Polls the open database on a timer and compares its data version with the remembered one. poll()
 * and sync() share look(), but only poll() reports a change.
 */
#include "download/core/ExternalChanges.h"

#include "store/Maske.h"

namespace orvan::download {

ExternalChanges::ExternalChanges(std::function<store::Maske*()> maske,
                                 std::function<bool()> mayReload, int intervalMs, QObject* parent)
    : QObject(parent), m_maske(std::move(maske)), m_mayReload(std::move(mayReload))
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ExternalChanges::poll);
    m_timer.start();
}

void ExternalChanges::sync()
{
    look(false);
}

void ExternalChanges::poll()
{
    look(true);
}

void ExternalChanges::look(bool report)
{
    store::Maske* maske = m_maske();
    if (!maske || !maske->Data.isOpen()) {
        m_handle = nullptr;
        return;
    }
    // Leaving before the version is stored keeps the change pending: if it went from 7 to 8
    // meanwhile, a later poll still compares with 7.
    if (report && !m_mayReload())
        return;
    const auto read = maske->Data.dataVersion();
    if (!read)
        return;
    const qint64 version = *read;
    // Another database, or the same one opened anew: its version starts afresh.
    const void* handle = maske->Data.connectionHandle();
    // A new connection only sets the baseline, since versions of different connections cannot be
    // compared.
    const bool sameConnection = handle == m_handle;
    m_handle = handle;
    const bool moved = sameConnection && version != m_version;
    m_version = version;
    if (moved && report)
        Q_EMIT changed();
}

} // namespace orvan::download
