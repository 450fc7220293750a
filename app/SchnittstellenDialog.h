#pragma once

#include "download/core/SerialDevices.h"

#include <QDialog>

#include <array>

class QComboBox;
class QLabel;

namespace orvan::app {

// "Schnittstellen" under "Com-Port": for each of the two ports the serial device it opens,
// chosen from the devices present (USB adapters by their stable names) or typed in, with a
// hint when the user may not open the chosen one. OK writes the settings "Com1 Device" and
// "Com2 Device" (empty: the system's default device).
class SchnittstellenDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SchnittstellenDialog(QWidget* parent = nullptr,
                                  const QString& devFolder = QStringLiteral("/dev"),
                                  const download::OpenCheck& mayOpen = download::mayOpenDevice);

    // Port 1 or 2.
    QComboBox* device(int port) const { return m_devices[size_t(port - 1)]; }
    QLabel* hint() const { return m_hint; }
    // The device chosen for the port; empty for the default.
    QString chosen(int port) const;

    void accept() override;

private:
    void showHint();

    std::vector<download::SerialDevice> m_present;
    download::OpenCheck m_mayOpen;
    std::array<QComboBox*, 2> m_devices{};
    QLabel* m_hint = nullptr;
};

} // namespace orvan::app
