#pragma once

#include "customers/pagestore.h"
#include "db/rowimage.h"

#include <QWidget>

#include <memory>

class CustomerPageHost;
class QPushButton;
class TDBMouseGrid;
class TTable;
class TTableModel;

namespace Ui {
class PersonPage;
}

// The customer window's contact persons page (ASIYHTHE): the grid of the loaded customer's
// persons in number order and the editor of one person. A double click on the grid loads a
// person; the editor otherwise stands at the next free number.
class ContactPersonsPage : public QWidget
{
    Q_OBJECT

public:
    explicit ContactPersonsPage(QWidget* parent = nullptr);
    ~ContactPersonsPage() override;

    // Ties the page to its window; before any other call and before the window translates.
    void attach(CustomerPageHost& host);
    // The window going away: from now on the page's field exits no longer ask it.
    void detach() { m_host = nullptr; }

    // The grid of the loaded customer (closed when none is loaded).
    void OpenGrid();
    void CloseGrid();

    void NewYhteysHenkilo(bool closeGrid);
    void LoadYhteysHenkilo(const QString& customerNo, const QString& personNo);
    void BBtnYHUusiClick() { NewYhteysHenkilo(false); }
    void BBtnYHTalletaClick();
    void BBtnYHPoistaClick();
    void EdtYHPostiNoExit();
    void BBtnYHPostiNoHakuClick();
    void DBYHGridDblClick();

    // What Return in the page's fields presses: the page's own "Talleta".
    QPushButton* saveButton() const;
    // Before a save: the focused field's exit handler, as leaving it would run it.
    bool takeFocusedInput();
    // The editor holds text typed since it was reset or loaded.
    bool entryTyped() const { return screenPerson() != m_shownPerson; }

    // The editor's row number.
    QString personNumber() const;
    // The editor as a row (what a save writes).
    ContactPerson screenPerson() const;

    TDBMouseGrid* DBYHGrid() const;
    TTable* TblYHHaku() const { return m_tblYHHaku; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::PersonPage> ui;
    CustomerPageHost* m_host = nullptr;
    TTable* m_tblYHHaku = nullptr;
    TTableModel* m_dsYH = nullptr;
    TRowImage m_yhRow;
    ContactPerson m_shownPerson;
};
