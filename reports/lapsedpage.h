#pragma once

#include "reports/visitreports.h"

#include <QWidget>

#include <memory>

namespace Ui {
class LapsedPage;
}
class QPushButton;
class QTableWidget;

// The report window's "Lopettaneet" page: the rule's two numbers, the worklist and its buttons.
// The window runs the buttons and the double click, as they need its database and dialogs.
class LapsedPage : public QWidget
{
    Q_OBJECT

public:
    explicit LapsedPage(QWidget* parent = nullptr);
    ~LapsedPage() override;

    visitreports::LapsedRule rule() const;
    void showRows(const QList<visitreports::LapsedRow>& rows);

    QTableWidget* GrdLopettaneet() const;
    QPushButton* BBtnLuoLista() const;
    QPushButton* BBtnVieCsv() const;

private:
    std::unique_ptr<Ui::LapsedPage> ui;
};
