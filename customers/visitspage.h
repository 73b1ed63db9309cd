#pragma once

#include <QWidget>

#include <memory>

class CustomerPageHost;
class QTableWidget;

namespace Ui {
class VisitsPage;
}

// The customer window's visits page: the loaded customer's latest visits (TILASTO) under a row
// of titles, read again each time the page is shown.
class VisitsPage : public QWidget
{
    Q_OBJECT

public:
    explicit VisitsPage(QWidget* parent = nullptr);
    ~VisitsPage() override;

    // Ties the page to its window; before any other call.
    void attach(CustomerPageHost& host);

    void LoadKaynnit();

    QTableWidget* SGKaynnit() const;

private:
    std::unique_ptr<Ui::VisitsPage> ui;
    CustomerPageHost* m_host = nullptr;
};
