#pragma once

#include "components/editwindow.h"
#include "customers/customerdata.h"
#include "customers/customerstore.h"
#include "customers/pagehost.h"
#include "customers/pagestore.h"

#include <functional>
#include <memory>

class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class ContactLogPage;
class TDBKoodisto;
class BillingMemoPage;
class ContactPersonsPage;
class VisitsPage;

namespace Ui {
class MdiCUpdAsi;
}

// The customer window: one ASIAKAS row with its classification (ASLUOKKA). Built on the record
// window base; the rows are read and written by CustomerStore, so one save (the customer, its
// classification and the ZNetAsi copy) and one delete are each a single transaction.
//
// The key field is the number edit; "U" in it (or the new-number button) draws a new number.
// Pages 1 to 6 of the notebook are open only while a customer is loaded. The contact persons,
// billing memo, contact log and visits pages are widgets of their own; the window lends them
// the loaded customer and what they share (CustomerPageHost).
class TMdiCUpdAsi : public TMdiCEditWindow, private CustomerPageHost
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
    // Administrators: everything of the loaded customer to a file, and its erasure.
    void BBtnVieTiedotClick();
    void BBtnPoistaTiedotClick();
    // Test hook: the file the export writes, in place of the file dialog ("" cancels).
    std::function<QString()> onChooseExportFile;

    void BBtnHakuClick() override;
    // Loads the customer of the stored number `asNo`, as a pick from the lookup does.
    void OpenCustomer(const QString& asNo);
    // No customer loaded and no number typed: a search result may be shown here.
    bool IsBlank() const;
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

    // The notebook's handler: the visits page is read each time it is shown.
    void OvcNotebookPageChanged(int index);

    // The pages, each its own widget over CustomerPagesStore.
    ContactPersonsPage* personPage() const;
    BillingMemoPage* memoPage() const;
    ContactLogPage* contactLogPage() const;
    VisitsPage* visitsPage() const;
    TLookUpDlg* LookUpYhteysHenkilo() const { return m_lookUpYhteysHenkilo; }

    QLineEdit* EdtAsNo() const;
    QLineEdit* EdtAsNimi() const;
    QPushButton* BBtnUusiAsNo() const;
    QPushButton* BBtnVieTiedot() const;
    QPushButton* BBtnPoistaTiedot() const;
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
    bool takeFocusedInput() override;
    void revertFocusedInput() override;
    QPushButton* defaultButtonFor(QWidget* focus) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTree();
    void setPagesEnabled(bool on);
    // The question before an erasure: what goes, what stays and why.
    static QString erasureQuestion(const QString& number, const ErasurePlan& plan);
    void classItemChanged(QTreeWidgetItem* item);
    void configureCustomerLookup(TLookUpDlg* dlg);
    // ClearScreen(true) puts the focus on the new-number button.
    void clearForNew();
    // Before the pages are emptied: a page whose editor holds typed text asks whether it may
    // go; on no that page is shown and false returned.
    bool mayClearPages();
    // The number typed into `edit` without the blanks around it (a scanner adds them).
    static QString trimmedNumber(QLineEdit* edit);
    void setupPages();

    // What the pages get of the window.
    AppContext& pageContext() const override { return context(); }
    const CustomerPagesStore& pagesStore() const override { return m_pages; }
    // The loaded customer's number, padded.
    QString pagesCustomer() const override { return m_loadedKey; }
    QString customerNumberText() const override;
    QString customerNameText() const override;
    QString customerPhoneText() const override;
    QString customerMobileText() const override;
    QString pageText(const QString& key, const QString& finnish) const override;
    void reportChangedElsewhere() override { showChangedElsewhere(); }
    bool pageFieldLeft(const QEvent* event, const QWidget* field) const override
    {
        return focusLeftFor(event, field);
    }
    QString postOfficeOf(const QString& code) const override;
    TLookUpDlg* postCodeLookup() const override { return m_lookUpPosti; }
    bool pickContactPerson(int* personNo, QString* name) override;

    TLookUpDlg* m_lookUpYhteysHenkilo = nullptr;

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
    // The marketing box was clicked since the customer was shown or cleared: a new customer's
    // ticked box is then the customer's answer, not the default.
    bool m_markTouched = false;
    bool m_checking = false;
};
