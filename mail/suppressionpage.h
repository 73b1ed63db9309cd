#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>

class AppContext;

namespace Ui {
class MailSuppressionPage;
}

// Page "Estetyt osoitteet" of the lists page: the suppression list (suppression.h) to view, and
// for administrators to add to and remove from. An opt-out entered here (read by a person from a
// reply) also withdraws the marketing consent of the customers holding the address, once the
// user has seen which customers those are and agreed.
class MailSuppressionPage : public QWidget
{
    Q_OBJECT

public:
    explicit MailSuppressionPage(QWidget* parent = nullptr);
    ~MailSuppressionPage() override;

    // Before the page is used: the window's context.
    void attach(AppContext& context);

    // The grid from the list (its first MaxRows entries).
    void Refresh();
    void BBtnEstoLisaaClick();
    void BBtnEstoPoistaClick();

    static constexpr int MaxRows = 10000;

    // Test hook: the clock of new entries.
    std::function<QDateTime()> clock;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AppContext& context() const { return *m_context; }
    QDateTime now() const { return clock ? clock() : QDateTime::currentDateTime(); }

    std::unique_ptr<Ui::MailSuppressionPage> ui;
    AppContext* m_context = nullptr;
};
