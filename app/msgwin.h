#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

namespace Ui {
class frmMsg;
}
class TBrkApart;

// The program's question box: the lines of a message with OK and Cancel. Never translated.
class TfrmMsg : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmMsg(QWidget* parent = nullptr);
    ~TfrmMsg() override;

    // Splits `text` at every "|" (an empty piece is an empty line) into the lines of MemoMsg.
    void setMessage(const QString& text);
    QStringList lines() const;

    // The lines ConfirmMessage shows for `text`.
    static QStringList splitLines(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::frmMsg> ui;
    TBrkApart* m_brkApartRivit;
};

// Shows `text` ("|" starts a new line) in the message window modally; true when the user chose
// OK (Cancel, the close icon and Escape give false).
bool ConfirmMessage(const QString& text);

// Test hook: while installed, ConfirmMessage shows nothing; the hook gets the lines the window
// would show and its return value is the answer. The destructor puts back the previous hook.
class ScopedConfirmHook
{
public:
    using Hook = std::function<bool(const QStringList& lines)>;
    explicit ScopedConfirmHook(Hook hook);
    ~ScopedConfirmHook();
    ScopedConfirmHook(const ScopedConfirmHook&) = delete;
    ScopedConfirmHook& operator=(const ScopedConfirmHook&) = delete;

private:
    Hook m_previous;
};
