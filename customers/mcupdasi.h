#pragma once

#include "components/editwindow.h"
#include "customers/customerstore.h"
#include "customers/pagestore.h"

#include <memory>

class QAbstractItemDelegate;
class QPlainTextEdit;
class QTableWidget;
class QTabWidget;
class QTreeWidget;
class TDBMouseGrid;
class TTableModel;
class QTreeWidgetItem;
class TDBKoodisto;

namespace Ui {
class MdiCUpdAsi;
}

// The customer window: one ASIAKAS row with its classification (ASLUOKKA). Built on the record
// window base; the rows are read and written by CustomerStore, so one save (the customer, its
// classification and the ZNetAsi copy) and one delete are each a single transaction.
//
// The key field is the number edit; "U" in it (or the new-number button) draws a new number.
// Pages 1 to 6 of the notebook are open only while a customer is loaded.
class TMdiCUpdAsi : public TMdiCEditWindow
{
    Q_OBJECT

public:
    explicit TMdiCUpdAsi(AppContext& context, QWidget* parent = nullptr);
    ~TMdiCUpdAsi() override;

    // Handlers of the window's own controls.
    void AsNoExit() { KoodiExit(); }
    void BBtnUusiAsNoClick();
    void EdtPostiNoExit();
    void BBtnPostiClick();
    void EdtAsLasNoExit() { FindAsiYri(); }
    void BBtnYritysClick();
    void OvcNEdtAsOsuusError(const QString& errorText);

    void BBtnHakuClick() override;
    void BBtnTalletaClick() override;
    void BBtnUusiClick() override;
    void KoodiExit() override;
    void DBSave(const QString& key, const QString& index) override;
    void DBDelete(const QString& key, const QString& index) override;

    void FindAsiYri();
    // List position of a group code (the default position when the code is not in the list)
    // and the code of a position ("" outside the list).
    int idxAsiKod(const QString& code) const;
    QString AsiKod(int index) const;

    // The classification tree.
    void LoadAsLuokka();
    void UnCheckAsLuokka();
    QList<CustomerClass> checkedClasses() const;
    bool classificationShown() const { return m_treeShown; }

    // Contact persons (page 1).
    void NewYhteysHenkilo(bool closeGrid);
    void LoadYhteysHenkilo(const QString& customerNo, const QString& personNo);
    void BBtnYHUusiClick() { NewYhteysHenkilo(false); }
    void BBtnYHTalletaClick();
    void BBtnYHPoistaClick();
    void EdtYHPostiNoExit();
    void BBtnYHPostiNoHakuClick();
    void DBYHGridDblClick();

    // Billing memo (page 2) and contact log (page 3).
    void NewMuistio(bool closeGrid);
    void LoadMuistio(const QString& customerNo, const QString& pageNo);
    void BBtnMuistioUusiClick() { NewMuistio(false); }
    void BBtnMuistioTalletaClick();
    void BBtnMuistioPoistaClick();
    void BBtnLisaaAikaClick();
    void BBtnYhteyshenkiloHakuClick();
    void DBGridMuistioDblClick();
    void NewYhteys();
    void LoadYhteys(const QString& customerNo, const QString& entryNo);
    void BBtnYhteysUusiClick() { NewYhteys(); }
    void BBtnYhteysTalletaClick();
    void BBtnYhteysPoistaClick();
    void BBtnYhteysLisaaAikaClick();
    void BBtnYhteysYhtHenkiloHakuClick();
    void BBtnYhteysYhteydenottajaClick();
    void DBGridYhteysDblClick();
    void RangeYhteydet(const QString& customerNo);

    // Visits (page 6).
    void OvcNotebookPageChanged(int index);
    void LoadKaynnit();

    // The editors' row numbers and the contact-log state remembered at loading.
    QString personNumber() const;
    QString memoNumber() const { return m_muistioNo; }
    QString contactNumber() const { return m_yhteysNo; }
    int rememberedState() const { return m_rememberedState; }

    TDBMouseGrid* DBYHGrid() const;
    TDBMouseGrid* DBGridMuistio() const;
    TDBMouseGrid* DBGridYhteys() const;
    QTableWidget* SGKaynnit() const;
    QPlainTextEdit* REdtMuistio() const;
    QPlainTextEdit* REdtYhteys() const;
    TTable* TblYHHaku() const { return m_tblYHHaku; }
    TTable* TblMuistioHaku() const { return m_tblMuistioHaku; }
    TTable* TblYhteydetHaku() const { return m_tblYhteydetHaku; }
    TLookUpDlg* LookUpYhteysHenkilo() const { return m_lookUpYhteysHenkilo; }
    TLookUpDlg* LookUpKayttaja() const { return m_lookUpKayttaja; }

    // The present moment as the pages write it into texts.
    static QString momentText(const QDateTime& moment);

    QLineEdit* EdtAsNo() const;
    QLineEdit* EdtAsNimi() const;
    QPushButton* BBtnUusiAsNo() const;
    QTabWidget* OvcNotebook() const;
    QTreeWidget* OvcOutlineLuokka() const;
    TLookUpDlg* LookUpYritys() const { return m_lookUpYritys; }
    TLookUpDlg* LookUpPosti() const { return m_lookUpPosti; }

    // The screen as a record (what a save writes).
    CustomerRecord screenRecord() const;

    static constexpr int NarrowWidth = 517;

protected:
    void FormCreate() override;
    void FormClose() override;
    QString keyOfEdit() const override;
    void clearFields() override;
    void showRecord(TTable& table) override;
    void writeRecord(TTable& table, bool inserting) override;
    void afterHaku(bool found) override;
    bool confirmDelete() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTree();
    void setPagesEnabled(bool on);
    void classItemChanged(QTreeWidgetItem* item);
    void configureCustomerLookup(TLookUpDlg* dlg);
    // ClearScreen(true) puts the focus on the new-number button.
    void clearForNew();
    void setupPages();
    void setupGrid(TDBMouseGrid* grid, TTableModel* model);
    void applyGridWidths();
    void openPersonGrid();
    void openMemoGrid();
    // The customer number of the pages: the number edit, padded.
    QString pagesCustomer() const;
    void insertMoment(QPlainTextEdit* editor);
    // Contact person lookup limited to the loaded customer: number and name, false on no pick.
    bool pickContactPerson(int* personNo, QString* name);

    TTable* m_tblYHHaku = nullptr;
    TTable* m_tblMuistioHaku = nullptr;
    TTable* m_tblYhteydetHaku = nullptr;
    TTableModel* m_dsYH = nullptr;
    TTableModel* m_dsMuistio = nullptr;
    TTableModel* m_dsYhteydet = nullptr;
    QAbstractItemDelegate* m_calcTila = nullptr;
    QAbstractItemDelegate* m_calcTapa = nullptr;
    TLookUpDlg* m_lookUpYhteysHenkilo = nullptr;
    TLookUpDlg* m_lookUpKayttaja = nullptr;
    TRowImage m_yhRow;
    QString m_muistioNo;
    int m_muistioYHNo = 0;
    TRowImage m_muistioRow;
    QString m_yhteysNo;
    int m_yhteysYHNo = 0;
    QString m_yhteysOttajaTunnus;
    TRowImage m_yhteysRow;
    int m_rememberedState = 0;

    std::unique_ptr<Ui::MdiCUpdAsi> ui;
    CustomerStore m_store;
    CustomerPagesStore m_pages;
    TDBKoodisto* m_ryhmat = nullptr;
    TLookUpDlg* m_lookUpYritys = nullptr;
    TLookUpDlg* m_lookUpPosti = nullptr;
    QString m_rememberedPostiNo;
    QString m_rememberedYritys;
    QString m_loadedKey;
    bool m_treeShown = true;
    bool m_checking = false;
};
