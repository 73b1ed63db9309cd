/*
 * Builds and runs the modal login dialog. TformPasswd translates its form through TQorLocalize,
 * then sets the header and the proposed user id. ShowLoginDialog either runs the dialog's own loop
 * or hands it to the hook, and copies the typed texts out only on acceptance. The hook lives in
 * one function-local static, so hooks nest: each ScopedLoginDialogHook swaps its own in and puts
 * back the one it replaced when destroyed.
 */
#include "login/login.h"
#include "ui_login.h"

#include "components/qorlocalize.h"

#include <QGuiApplication>
#include <QScreen>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// One hook for the whole process, created on first use; while it is empty, ShowLoginDialog runs
// exec().
ScopedLoginDialogHook::Hook& loginDialogHook()
{
    static ScopedLoginDialogHook::Hook hook;
    return hook;
}

} // namespace

TformPasswd::TformPasswd(const QString& header, const QString& userId, const QString& language,
                         TDbEng* db, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::formPasswd>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    connect(ui->BTNOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->BTNCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Parented to the dialog, so it is deleted with it; TranslateForm runs before the header and
    // user id are filled, so those texts are never translated.
    m_qorLo = new TQorLocalize(this);
    m_qorLo->setObjectName(u"QorLo"_s);
    m_qorLo->Setup(db, language.left(20));
    m_qorLo->TranslateForm();

    // The header is the database's and never a translation key: it is set after translating.
    ui->PanHeader->setText(header.left(50));
    ui->EDUser->setText(userId.left(30));
    ui->EDPasswd->setFocus();
    // The height comes from the layout's hint, the width is at least 340; a hint of 300×180 gives
    // 340×180.
    setFixedSize(sizeHint().expandedTo(QSize(340, 0)));
}

TformPasswd::~TformPasswd() = default;

QString TformPasswd::header() const
{
    return ui->PanHeader->text();
}

QString TformPasswd::userId() const
{
    return ui->EDUser->text();
}

QString TformPasswd::password() const
{
    return ui->EDPasswd->text();
}

void TformPasswd::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred on the screen, whatever window is active.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Focus goes back to the password field on every showing, not only the first.
    ui->EDPasswd->setFocus();
}

bool ShowLoginDialog(const QString& header, QString* userId, QString* password,
                     const QString& language, TDbEng* db)
{
    TformPasswd dialog(header, userId ? *userId : QString(), language, db);
    // With a hook installed the dialog is never shown; the hook's return value stands in for
    // exec()'s.
    const int result = loginDialogHook() ? loginDialogHook()(dialog) : dialog.exec();
    if (result != QDialog::Accepted)
        return false;
    // Either pointer may be null; that output is then skipped.
    if (userId)
        *userId = dialog.userId();
    if (password)
        *password = dialog.password();
    return true;
}

// std::exchange installs the new hook and keeps the replaced one for the destructor.
ScopedLoginDialogHook::ScopedLoginDialogHook(Hook hook)
    : m_previous(std::exchange(loginDialogHook(), std::move(hook)))
{
}

ScopedLoginDialogHook::~ScopedLoginDialogHook()
{
    loginDialogHook() = std::move(m_previous);
}
