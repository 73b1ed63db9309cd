#pragma once

#include "components/editwindow.h"

#include <QVariant>

#include <memory>

class QCheckBox;

namespace Ui {
class MdiCUpdUsr;
}

// Users (KAYTTAJA). Passwords are shown deciphered and always stored enciphered ("z#" + the
// cipher text); a password stored in plain form by older programs is shown as it is and
// enciphered by the next save. A user who is not an administrator can change or delete only
// their own record, cannot create users and cannot change the administrator flag.
class TMdiCUpdUsr : public TMdiCEditWindow
{
    Q_OBJECT

public:
    explicit TMdiCUpdUsr(AppContext& context, QWidget* parent = nullptr);
    ~TMdiCUpdUsr() override;

    void TunnusExit() { KoodiExit(); }

    QLineEdit* EdtTunnus() const;
    QLineEdit* EdtNimi() const;
    QLineEdit* EdtSalasana() const;
    QCheckBox* ChkBoxAdmin() const;
    QLineEdit* EdtLoginPvm() const;
    QLineEdit* EdtLoginAika() const;

    // Display forms of the last login's date and time.
    static QString dateText(const QDate& date);
    static QString timeText(const QTime& time);

protected:
    void clearFields() override;
    void showRecord(TTable& table) override;
    void writeRecord(TTable& table, bool inserting) override;
    void afterHaku(bool found) override;
    bool maySave(const QString& key) override;
    bool mayDelete(const QString& key) override;
    bool confirmDelete() override;

private:
    // The logged-in user may change the record `key`.
    bool mayChange(const QString& key) const;
    // "z#" + the enciphered password field; empty (and the user told why) when it cannot be
    // stored.
    QString storedPassword(bool* ok);

    std::unique_ptr<Ui::MdiCUpdUsr> ui;
    // As loaded, so the read-only fields go back unchanged and a non-administrator's flag stays.
    QString m_loadedPvmText;
    QString m_loadedAikaText;
    QVariant m_loadedPvm;
    QVariant m_loadedAika;
    bool m_loadedAdmin = false;
};
