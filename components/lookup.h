#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TDbEng;
class QWidget;
class TFHaku;

// The record-picking dialog, configured per use and run with Execute():
//
//   m_lookUpHaku = new TLookUpDlg(this);          // objectName "LookUpHaku" (translation keys)
//   m_lookUpHaku->setObjectName("LookUpHaku");
//   m_lookUpHaku->SetDatabase(ctx.db);
//   m_lookUpHaku->SetTableName("ASIAKAS");
//   m_lookUpHaku->SetLookupDisplay("AsNo;AsNimi;KatuOsoite1");
//   m_lookUpHaku->SetHeaders({"Numero", "Nimi", "Osoite"});
//   m_lookUpHaku->SetLookupField("AsNo");
//   m_lookUpHaku->SetRGNameList({"N&umero", "&Nimi"});
//   m_lookUpHaku->SetIndexList({"AsNo", "AsNimi"});
//   m_lookUpHaku->SetKeyIndex(1);
//   m_lookUpHaku->SetRetFldList({"AsNo", "AsNimi"});
//   ...
//   if (m_lookUpHaku->Execute()) load(m_lookUpHaku->Value());
//
// Execute opens the modal window TFHaku ("Tietokantahaku"): a search box narrowing the rows by
// the typed beginning of the selected order's first field (case-insensitive, through the data
// store's folded prefix search), an order selector and a read-only grid that reads the table
// page by page. Enter or a double-click in the grid picks the row; Escape closes without a
// pick. Execute returns true when the picked row's LookupField is not empty; RetValList is
// filled from the current row however the window closed. A table or field that does not exist
// raises EDatabaseError to the caller; a window that cannot be created beeps and gives false.
class TLookUpDlg : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(QString LookupDisplay READ LookupDisplay WRITE SetLookupDisplay)
    Q_PROPERTY(QString LookupField READ LookupField WRITE SetLookupField)
    Q_PROPERTY(QString FormCaption READ FormCaption WRITE SetFormCaption)
    Q_PROPERTY(QString RGCaption READ RGCaption WRITE SetRGCaption)
    Q_PROPERTY(QString Value READ Value WRITE SetValue)
    Q_PROPERTY(bool EnableHaku READ EnableHaku WRITE SetEnableHaku)
    Q_PROPERTY(bool Transliterate READ Transliterate WRITE SetTransliterate)
    Q_PROPERTY(int FormHeight READ FormHeight WRITE SetFormHeight)
    Q_PROPERTY(int FormWidth READ FormWidth WRITE SetFormWidth)
    Q_PROPERTY(QStringList Headers READ Headers WRITE SetHeaders)
    Q_PROPERTY(QStringList RGNameList READ RGNameList WRITE SetRGNameList)
    Q_PROPERTY(int RGLeft READ RGLeft WRITE SetRGLeft)
    Q_PROPERTY(int RGWidth READ RGWidth WRITE SetRGWidth)
    Q_PROPERTY(QStringList IndexList READ IndexList WRITE SetIndexList)
    Q_PROPERTY(int KeyIndex READ KeyIndex WRITE SetKeyIndex)
    Q_PROPERTY(QStringList RetFldList READ RetFldList WRITE SetRetFldList)
    Q_PROPERTY(QStringList RetValList READ RetValList WRITE SetRetValList)
    Q_PROPERTY(QStringList KeyRangeFldList READ KeyRangeFldList WRITE SetKeyRangeFldList)
    Q_PROPERTY(QStringList KeyRangeValList READ KeyRangeValList WRITE SetKeyRangeValList)

public:
    explicit TLookUpDlg(QObject* owner = nullptr);
    ~TLookUpDlg() override;

    TDbEng* Database() const { return m_database; }
    void SetDatabase(TDbEng* db) { m_database = db; }
    QString TableName() const { return m_tableName; }
    void SetTableName(const QString& v) { m_tableName = v; }
    QString LookupDisplay() const { return m_lookupDisplay; }
    void SetLookupDisplay(const QString& v) { m_lookupDisplay = v; }
    QString LookupField() const { return m_lookupField; }
    void SetLookupField(const QString& v) { m_lookupField = v; }
    QString FormCaption() const { return m_formCaption; }
    void SetFormCaption(const QString& v) { m_formCaption = v; }
    QString RGCaption() const { return m_rgCaption; }
    void SetRGCaption(const QString& v) { m_rgCaption = v; }
    QString Value() const { return m_value; }
    void SetValue(const QString& v) { m_value = v; }
    bool EnableHaku() const { return m_enableHaku; }
    void SetEnableHaku(bool v) { m_enableHaku = v; }
    bool Transliterate() const { return m_transliterate; }
    void SetTransliterate(bool v) { m_transliterate = v; }
    int FormHeight() const { return m_formHeight; }
    void SetFormHeight(int v) { m_formHeight = v; }
    int FormWidth() const { return m_formWidth; }
    void SetFormWidth(int v) { m_formWidth = v; }
    QStringList Headers() const { return m_headers; }
    void SetHeaders(const QStringList& v) { m_headers = v; }
    QStringList RGNameList() const { return m_rgNameList; }
    void SetRGNameList(const QStringList& v) { m_rgNameList = v; }
    int RGLeft() const { return m_rgLeft; }
    void SetRGLeft(int v) { m_rgLeft = v; }
    int RGWidth() const { return m_rgWidth; }
    void SetRGWidth(int v) { m_rgWidth = v; }
    QStringList IndexList() const { return m_indexList; }
    void SetIndexList(const QStringList& v) { m_indexList = v; }
    int KeyIndex() const { return m_keyIndex; }
    void SetKeyIndex(int v) { m_keyIndex = v; }
    QStringList RetFldList() const { return m_retFldList; }
    void SetRetFldList(const QStringList& v) { m_retFldList = v; }
    QStringList RetValList() const { return m_retValList; }
    void SetRetValList(const QStringList& v) { m_retValList = v; }
    QStringList KeyRangeFldList() const { return m_keyRangeFldList; }
    void SetKeyRangeFldList(const QStringList& v) { m_keyRangeFldList = v; }
    QStringList KeyRangeValList() const { return m_keyRangeValList; }
    void SetKeyRangeValList(const QStringList& v) { m_keyRangeValList = v; }

    // A search mode of its own after the orders, captioned `caption` in the order selector;
    // `make` builds its widget in the dialog when the user first selects it (see TFHaku).
    void SetSearchMode(const QString& caption, std::function<QWidget*(TFHaku*)> make)
    {
        m_searchCaption = caption;
        m_makeSearch = std::move(make);
    }

    // Shows the dialog modally; true when a row with a non-empty LookupField was picked.
    virtual bool Execute();

    // Test hooks, so tests drive the modal dialog without a person.
    // Called with the dialog once it is shown (exec() running): send keys, then close it.
    // The instance hook wins over the process-wide one.
    std::function<void(TFHaku*)> onShown;
    static void SetShownHookForTests(std::function<void(TFHaku*)> hook);
    // Called while the dialog window is being created; throwing from it makes the creation fail.
    static void SetCreateHookForTests(std::function<void()> hook);

private:
    TDbEng* m_database = nullptr;
    QString m_tableName;
    QString m_lookupDisplay;
    QString m_lookupField;
    QString m_formCaption;
    QString m_rgCaption;
    QString m_value;
    bool m_enableHaku = true;
    bool m_transliterate = false;
    int m_formHeight = 370;
    int m_formWidth = 342;
    QStringList m_headers;
    QStringList m_rgNameList;
    int m_rgLeft = 222;
    int m_rgWidth = 110;
    QStringList m_indexList;
    int m_keyIndex = 0;
    QStringList m_retFldList;
    QStringList m_retValList;
    QStringList m_keyRangeFldList;
    QStringList m_keyRangeValList;
    QString m_searchCaption;
    std::function<QWidget*(TFHaku*)> m_makeSearch;
};
