#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace orvan::app {

// "Version" followed by the three numbers, each with a leading blank: "Version 1. 0. 45".
QString versionCaption(int major, int minor, int revision);

// The about box: logo, name and purpose, version, the author block.
class Info : public QDialog
{
    Q_OBJECT
public:
    explicit Info(QWidget* parent = nullptr);

    QLabel* Version() const { return m_version; }
    QPushButton* cmd_OK() const { return m_ok; }
    // Label(0) ... Label(10).
    QLabel* Label(int index) const { return m_labels[index]; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitFonts();

    QLabel* m_version = nullptr;
    QPushButton* m_ok = nullptr;
    QLabel* m_labels[11] = {};
};

} // namespace orvan::app
