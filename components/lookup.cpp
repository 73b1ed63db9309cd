/*
 * Runs the record-picking dialog. Execute builds a TFHaku for the owner's window, hands the stored
 * settings to it and its table, lays out the order selector and search box, opens the table and
 * shows the dialog modally. After exec returns, the chosen order, return values and chosen value
 * are read back into the object, so the next Execute opens on the same order. Two process-wide
 * hooks, kept as function-local statics, let tests fail the window creation or act on the shown
 * dialog.
 */
#include "components/lookup.h"

#include "components/brkapart.h"
#include "components/fhaku.h"
#include "components/radiogroup.h"
#include "db/table.h"
#include "db/tablemodel.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
std::function<void(TFHaku*)>& shownHook()
{
    static std::function<void(TFHaku*)> hook;
    return hook;
}
std::function<void()>& createHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

TLookUpDlg::TLookUpDlg(QObject* owner) : QObject(owner) {}

TLookUpDlg::~TLookUpDlg() = default;

void TLookUpDlg::SetShownHookForTests(std::function<void(TFHaku*)> hook)
{
    shownHook() = std::move(hook);
}

void TLookUpDlg::SetCreateHookForTests(std::function<void()> hook)
{
    createHook() = std::move(hook);
}

bool TLookUpDlg::Execute()
{
    // Cleared first, so a window closed without a pick leaves Value empty and Execute returns
    // false.
    m_value.clear();

    QWidget* ownerWindow = nullptr;
    if (auto* w = qobject_cast<QWidget*>(parent()))
        ownerWindow = w->window();
    std::unique_ptr<TFHaku> dlg;
    try {
        // The create hook runs before the window is built; a throw from it or from the TFHaku
        // constructor ends here with a beep and false.
        if (createHook())
            createHook()();
        dlg = std::make_unique<TFHaku>(ownerWindow);
    } catch (...) {
        QApplication::beep();
        return false;
    }
    dlg->SetReady(false);

    TTable* table = dlg->TbleHaku();
    table->SetDatabase(m_database);
    table->SetTableName(m_tableName);

    if (!m_formCaption.isEmpty())
        dlg->setWindowTitle(m_formCaption);
    TRadioGroup* rg = dlg->RGOrder();
    if (!m_rgCaption.isEmpty())
        rg->SetCaption(m_rgCaption);

    QStringList items =
        m_rgNameList.isEmpty() ? QStringList{u"N&umero"_s, u"&Nimi"_s} : m_rgNameList;
    if (m_makeSearch) {
        // The search mode's index is the count of order items before its caption is appended: with
        // the two default items it is 2.
        dlg->SetSearchMode(int(items.size()), m_makeSearch);
        items << m_searchCaption;
    }
    rg->SetItems(items);
    if (items.size() == 1)
        rg->hide();
    // KeyIndex is clamped to the selector: 5 with three items becomes 2, and anything below -1
    // becomes -1, no item selected.
    int index = m_keyIndex;
    if (index >= rg->Count())
        index = rg->Count() - 1;
    if (index < -1)
        index = -1;
    rg->SetItemIndex(index);

    dlg->Orders() = m_indexList;
    dlg->RetFields() = m_retFldList;
    dlg->RangeFields() = m_keyRangeFldList;
    dlg->RangeValues() = m_keyRangeValList;
    dlg->RetValues().clear();
    dlg->SetLookupField(m_lookupField);
    dlg->SetChosenValue(m_value);

    dlg->resize(m_formWidth, m_formHeight);
    // The selector is moved inside the form: a 300-wide form with RGWidth 110 gives RGLeft 184.
    // The adjusted RGLeft stays in the object for later calls.
    if (m_rgLeft + m_rgWidth > m_formWidth)
        m_rgLeft = m_formWidth - m_rgWidth - 6;
    if (m_rgLeft < 0)
        m_rgLeft = 100;
    int panelHeight = 80;
    int rgHeight = 76;
    // Each order beyond three adds 25 pixels: five orders give a 130-high panel and a 125-high
    // selector.
    if (m_indexList.size() > 3) {
        panelHeight = 80 + 25 * int(m_indexList.size() - 3);
        rgHeight = panelHeight - 5;
    }
    dlg->PanelHaku()->setFixedHeight(panelHeight);
    rg->setGeometry(m_rgLeft, 2, m_rgWidth, rgHeight);
    // The search box ends before the order selector.
    QLineEdit* edit = dlg->EdtHaku();
    // The width is the room left of the selector, kept between 40 and 200: RGLeft 222 with the box
    // at x 8 gives 202, cut to 200.
    edit->setFixedWidth(qBound(40, m_rgLeft - edit->x() - 12, 200));

    if (!m_enableHaku) {
        rg->hide();
        edit->hide();
        dlg->PanelHaku()->hide();
    }

    // Centred on the screen.
    QScreen* screen = ownerWindow ? ownerWindow->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(0, 0), dlg->size());
        frame.moveCenter(screen->availableGeometry().center());
        dlg->move(frame.topLeft());
    }

    dlg->SetReady(true);
    dlg->update();

    // Closes the table on every way out of Execute from here on, including an exception thrown by
    // Open.
    struct Closer
    {
        TTable* t;
        ~Closer() { t->Close(); }
    } closer{table};

    const int selected = rg->ItemIndex();
    if (selected >= 0 && selected < m_indexList.size())
        table->SetIndexFieldNames(m_indexList.at(selected));
    table->Open();

    {
        // The data source's signals are held while every field is hidden, and the grid is
        // refreshed once by Reload afterwards.
        const QSignalBlocker block(dlg->DSHaku());
        for (int i = 0; i < table->FieldCount(); ++i) {
            TField* f = table->Fields(i);
            f->SetVisible(false);
            if (f->IsStringField())
                f->SetTransliterate(m_transliterate);
        }
    }
    dlg->EnableEdtHaku();

    TBrkApart* split = dlg->BreakAPart();
    split->setBaseString(m_lookupDisplay);
    split->Split();
    const QStringList pieces = split->StringList();
    // Fields are shown only when LookupDisplay splits into exactly as many names as there are
    // headers; otherwise every field stays hidden.
    if (pieces.size() == m_headers.size()) {
        for (int i = 0; i < pieces.size(); ++i) {
            TField* f = table->FieldByName(pieces.at(i).trimmed());
            f->SetVisible(true);
            f->SetDisplayLabel(m_headers.at(i));
        }
    }
    dlg->DSHaku()->Reload();

    dlg->SetKeyRange(QString());
    dlg->SyncGridToTable();
    // Columns as wide as the first page's texts.
    dlg->DBLookUp()->resizeColumnsToContents();
    if (edit->isEnabled() && !edit->isHidden())
        edit->setFocus();
    else
        dlg->DBLookUp()->setFocus();

    // Opened again in the search mode it was left in.
    if (dlg->InSearchMode())
        dlg->RGOrderClick();

    TFHaku* raw = dlg.get();
    const std::function<void(TFHaku*)> hook = onShown ? onShown : shownHook();
    if (hook)
        QTimer::singleShot(0, raw, [hook, raw] { hook(raw); });
    raw->exec();

    // Read after exec while dlg still exists; the dialog is destroyed when dlg leaves scope.
    m_keyIndex = rg->ItemIndex();
    m_retValList = raw->RetValues();
    m_value = raw->ChosenValue();
    return !m_value.isEmpty();
}
