#pragma once

#include <QAbstractItemView>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class AppContext;
class MailPageHost;
class TListBuildDlg;

namespace Ui {
class MailListsPage;
}

// Page "Osoitelistat" of the e-mail window: the address lists (EMAILOS). Its page "Listan
// jäsenet" shows and edits the members of one list and brings lists in from the register or a
// spreadsheet file and out to one; its page "Poista postilistoja" deletes ticked lists.
class MailListsPage : public QWidget
{
    Q_OBJECT

public:
    explicit MailListsPage(QWidget* parent = nullptr);
    ~MailListsPage() override;

    // Before the page is used: the window's context and the window itself.
    void attach(AppContext& context, MailPageHost& host);

    void RefreshListNames();
    void FillDeleteGroups();
    void CBoxRyhmaExit();
    void BBtnSaveListaClick();
    void BBtnRyPoistaRiviClick();
    void BBtnRyPoistaClick();
    void BBtnPoistaListatClick();
    int DeleteList(const QString& listName);
    // "Luo rekisteristä": the list builder dialog; a saved list is shown.
    void BBtnLuoRekisteristaClick();
    // "Tuo...": a spreadsheet file into the named list; bad lines are shown and the user
    // imports the rest or nothing.
    void BBtnTuoListaClick();
    // "Vie...": the named list to a spreadsheet file.
    void BBtnVieListaClick();
    // "Vie rekisteri...": every customer to a spreadsheet file (administrators only).
    void BBtnVieRekisteriClick();

    void clearNameSelection();

    // The most rows the member grid shows, whatever the maximum list size says. A list with more
    // members is shown read-only: saving the grid would lose the rest.
    static constexpr int MaxGridRows = 100000;
    // Fewer rows than MaxGridRows (tests of a list too long for the grid).
    void setGridRowLimit(int rows);

    // Test hooks: the spreadsheet file chosen (empty: cancelled), and the builder dialog run
    // instead of shown (its answer is exec()'s).
    std::function<QString(bool forSaving)> onChooseCsvFile;
    std::function<int(TListBuildDlg* dialog)> onListBuildDlg;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillDeleteGroups(const QStringList& names);
    int gridRows() const;
    QString chooseCsvFile(bool forSaving);
    AppContext& context() const { return *m_context; }

    std::unique_ptr<Ui::MailListsPage> ui;
    AppContext* m_context = nullptr;
    int m_gridRowLimit = MaxGridRows;
    bool m_gridPartial = false; // the grid shows only the first members of the list
    QString m_partialToldFor;   // the partial list the user was told about last
    QAbstractItemView::EditTriggers m_editTriggers;
    MailPageHost* m_host = nullptr;
};
