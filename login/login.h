#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

namespace Ui {
class formPasswd;
}
class TDbEng;
class TQorLocalize;

// The login dialog: the header (database), the user id proposed, the password typed (shown as
// "*", focused at start). Translated through QorLo when it is created.
class TformPasswd : public QDialog
{
    Q_OBJECT

public:
    // `db` is the connection the translation table is read from; the header is cut to 50
    // characters, the user id to 30.
    TformPasswd(const QString& header, const QString& userId, const QString& language, TDbEng* db,
                QWidget* parent = nullptr);
    ~TformPasswd() override;

    QString header() const;
    QString userId() const;
    QString password() const;
    TQorLocalize* qorLo() const { return m_qorLo; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::formPasswd> ui;
    TQorLocalize* m_qorLo = nullptr;
};

// Shows the login dialog modally. Accepted: true, *userId and *password the typed texts;
// cancelled (Keskeytä, Escape, the close icon): false and both unchanged.
bool ShowLoginDialog(const QString& header, QString* userId, QString* password,
                     const QString& language, TDbEng* db);

// Test hook: while installed, ShowLoginDialog does not run the dialog's own loop; it hands the
// created (translated, not shown) dialog to the hook, which may fill and click it, and takes the
// hook's result (QDialog::Accepted or Rejected). The destructor puts back the previous hook.
class ScopedLoginDialogHook
{
public:
    using Hook = std::function<int(TformPasswd& dialog)>;
    explicit ScopedLoginDialogHook(Hook hook);
    ~ScopedLoginDialogHook();
    ScopedLoginDialogHook(const ScopedLoginDialogHook&) = delete;
    ScopedLoginDialogHook& operator=(const ScopedLoginDialogHook&) = delete;

private:
    Hook m_previous;
};
