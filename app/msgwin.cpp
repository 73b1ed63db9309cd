/*
 * Shows a modal OK/Cancel message whose text breaks lines at "|", or lets a test answer in its
 * place. ConfirmMessage checks the process-wide hook first and runs a stack TfrmMsg only when no
 * hook is set. ScopedConfirmHook swaps its hook into that slot and restores the previous one when
 * destroyed, so nested hooks unwind in reverse order.
 */
#include "app/msgwin.h"
#include "ui_msgwin.h"

#include "components/brkapart.h"

#include <QGuiApplication>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {
ScopedConfirmHook::Hook& confirmHook()
{
    // A function-local static, so the slot exists on first use and stays empty until a
    // ScopedConfirmHook fills it.
    static ScopedConfirmHook::Hook hook;
    return hook;
}
} // namespace

TfrmMsg::TfrmMsg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::frmMsg>()), m_brkApartRivit(new TBrkApart(this))
{
    ui->setupUi(this);
    m_brkApartRivit->setObjectName(u"BrkApartRivit"_s);
    m_brkApartRivit->setAllowEmptyString(true);
    setFixedSize(size());
    connect(ui->BTNOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->BTNCancel, &QPushButton::clicked, this, &QDialog::reject);
    ui->BTNOk->setFocus();
}

TfrmMsg::~TfrmMsg() = default;

QStringList TfrmMsg::splitLines(const QString& text)
{
    TBrkApart splitter;
    splitter.setAllowEmptyString(true);
    splitter.setBreakString(u"|"_s);
    splitter.setBaseString(text);
    splitter.Split();
    return splitter.StringList();
}

void TfrmMsg::setMessage(const QString& text)
{
    m_brkApartRivit->setBreakString(u"|"_s);
    m_brkApartRivit->setBaseString(text);
    m_brkApartRivit->Split();
    ui->MemoMsg->setPlainText(m_brkApartRivit->StringList().join(u'\n'));
}

QStringList TfrmMsg::lines() const
{
    return ui->MemoMsg->toPlainText().split(u'\n');
}

void TfrmMsg::showEvent(QShowEvent* event)
{
    // Centres on the dialog's own screen, or on the primary screen when it has none; with neither,
    // the position is left unchanged.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
    ui->BTNOk->setFocus();
}

bool ConfirmMessage(const QString& text)
{
    // An empty hook tests false, so the dialog appears only when no hook is installed.
    if (const ScopedConfirmHook::Hook& hook = confirmHook())
        return hook(TfrmMsg::splitLines(text));
    TfrmMsg window; // freed on every way out
    window.setMessage(text);
    return window.exec() == QDialog::Accepted;
}

ScopedConfirmHook::ScopedConfirmHook(Hook hook)
    : m_previous(std::exchange(confirmHook(), std::move(hook)))
{
}

ScopedConfirmHook::~ScopedConfirmHook()
{
    confirmHook() = std::move(m_previous);
}
