#pragma once

#include "customers/pagestore.h"
#include "db/rowimage.h"

#include <QWidget>

#include <memory>

class CustomerPageHost;
class QPushButton;
class QPlainTextEdit;
class TDBMouseGrid;
class TTable;
class TTableModel;

namespace Ui {
class MemoPage;
}

// The customer window's billing memo page (ASIMUIST): the grid of the loaded customer's memo
// pages in time order and the editor of one page. A double click or a right click on the grid
// loads a page; the editor otherwise stands at a new page written now by the logged-in user.
class BillingMemoPage : public QWidget
{
    Q_OBJECT

public:
    explicit BillingMemoPage(QWidget* parent = nullptr);
    ~BillingMemoPage() override;

    // Ties the page to its window; before any other call and before the window translates.
    void attach(CustomerPageHost& host);

    // The grid of the loaded customer (closed when none is loaded).
    void OpenGrid();
    void CloseGrid();

    void NewMuistio(bool closeGrid);
    void LoadMuistio(const QString& customerNo, const QString& pageNo);
    void BBtnMuistioUusiClick() { NewMuistio(false); }
    void BBtnMuistioTalletaClick();
    void BBtnMuistioPoistaClick();
    void BBtnLisaaAikaClick();
    void BBtnYhteyshenkiloHakuClick();
    void DBGridMuistioDblClick();

    // What Return in the page's fields presses: the page's own "Talleta".
    QPushButton* saveButton() const;
    // The editor holds text typed since it was reset or loaded.
    bool entryTyped() const { return shownMemo() != m_shownMemo; }

    // The editor's page number.
    QString memoNumber() const { return m_muistioNo; }
    // The editor as a page written at `moment` by the logged-in user (what a save writes).
    MemoPage screenMemo(const QDateTime& moment) const;

    TDBMouseGrid* DBGridMuistio() const;
    QPlainTextEdit* REdtMuistio() const;
    TTable* TblMuistioHaku() const { return m_tblMuistioHaku; }

private:
    // What the user can change of the editor.
    QStringList shownMemo() const;

    std::unique_ptr<Ui::MemoPage> ui;
    CustomerPageHost* m_host = nullptr;
    TTable* m_tblMuistioHaku = nullptr;
    TTableModel* m_dsMuistio = nullptr;
    QString m_muistioNo;
    int m_muistioYHNo = 0;
    TRowImage m_muistioRow;
    QStringList m_shownMemo;
};
