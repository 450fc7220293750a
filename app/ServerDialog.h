#pragma once

#include <QDialog>

class QLineEdit;
class QLabel;

namespace orvan::app {

// Asks for the address of a server database (postgresql://SERVER/DATENBANK or service=NAME).
// The address is all the program keeps; the password stays in libpq's password file.
class ServerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ServerDialog(const QString& address, QWidget* parent = nullptr);

    QString address() const;
    QLineEdit* addressEdit() const { return m_address; }
    // Accepts only an address of a server database; else says why and stays open.
    void accept() override;

private:
    QLineEdit* m_address;
    QLabel* m_problem;
};

} // namespace orvan::app
