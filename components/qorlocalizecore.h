#pragma once

#include <QObject>
#include <QString>

class TDbEng;
class TTable;

// The widget-free half of a window's translation component (QorLo): the translation table
// KAANNOS (LGKieli, LGSovellus, LGAvain -> LGTeksti, LGKaytossa, LGKaannetty) and the rule
// of when it is used.
//
// "Finnish and not collecting" (SaveFin off, Language upper-cased "FIN") never touches the
// table. Any other language, or SaveFin on, looks every text up by its whole key and adds a
// row with the current (Finnish) text for every key that is missing, so the table collects
// what needs translating. Nothing is cached: every GetText opens and closes the table.
//
// Errors opening or reading the table raise EDatabaseError; an error while adding a row is
// kept in LastError and the work goes on.
class TQorLocalizeCore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(QString IndexFieldNames READ IndexFieldNames WRITE SetIndexFieldNames)
    Q_PROPERTY(bool Transliterate READ Transliterate WRITE SetTransliterate)
    Q_PROPERTY(bool RunOnLoad READ RunOnLoad WRITE SetRunOnLoad)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool SaveFin READ SaveFin WRITE SetSaveFin)
    Q_PROPERTY(QString Language READ Language WRITE SetLanguage)
    Q_PROPERTY(QString Sovellus READ Sovellus WRITE SetSovellus)
    Q_PROPERTY(QString LastError READ LastError)

public:
    // FindText states.
    enum TextState
    {
        NotFound = 0,
        InUse = 1,
        NotInUse = 2
    };

    explicit TQorLocalizeCore(QObject* owner = nullptr);
    ~TQorLocalizeCore() override;

    TDbEng* Database() const { return m_database; }
    void SetDatabase(TDbEng* db) { m_database = db; }
    QString TableName() const { return m_tableName; }
    void SetTableName(const QString& name) { m_tableName = name; }
    QString IndexFieldNames() const { return m_indexFieldNames; }
    void SetIndexFieldNames(const QString& fields) { m_indexFieldNames = fields; }
    bool Transliterate() const { return m_transliterate; }
    void SetTransliterate(bool on) { m_transliterate = on; }
    bool RunOnLoad() const { return m_runOnLoad; }
    void SetRunOnLoad(bool on) { m_runOnLoad = on; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool on) { m_enabled = on; }
    bool SaveFin() const { return m_saveFin; }
    void SetSaveFin(bool on) { m_saveFin = on; }
    QString Language() const { return m_language; }
    void SetLanguage(const QString& language) { m_language = language; }
    QString Sovellus() const { return m_sovellus; }
    void SetSovellus(const QString& sovellus) { m_sovellus = sovellus; }
    QString LastError() const { return m_lastError; }

    // What every translated window sets: the connection, table "KAANNOS", index
    // "LGKieli;LGSovellus;LGAvain", Sovellus "Rimelko" and the program's language code.
    void Setup(TDbEng* db, const QString& language);

    // SaveFin off and Language "FIN" (any case).
    bool IsFinnishNotCollecting() const;

    // The text to show for a message: the stored text when its row is in use, otherwise
    // `defaultText` (a missing row is added with it). Finnish and not collecting: the default,
    // without touching the table.
    QString GetText(const QString& key, const QString& defaultText);

    // Whether a row (Language, Sovellus, key) exists; its LGTeksti and state (InUse or
    // NotInUse) when it does. Never found for an empty Sovellus or key. Opens the table for the
    // call when no translation pass has it open.
    bool FindText(const QString& key, QString* text = nullptr, int* state = nullptr);

    // Adds the row (Language, Sovellus, key, text, in use, LGKaannetty 0). Nothing for an empty
    // Language or text. A failure (e.g. the key added meanwhile elsewhere) goes to LastError.
    void AddText(const QString& key, const QString& text);

protected:
    // One pass over the table (a whole window): opens it, closes it on destruction.
    class Pass
    {
    public:
        explicit Pass(TQorLocalizeCore& owner);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        TQorLocalizeCore& m_owner;
    };

    // Text of one translatable item during a pass: `current` replaced by the stored text when
    // its row is in use (or exists at all, with `evenWhenNotInUse`); a missing row is added
    // with `current`. An empty `current` is neither looked up nor added.
    QString TranslateText(const QString& key, const QString& current,
                          bool evenWhenNotInUse = false);

    void ClearLastError() { m_lastError.clear(); }
    void OpenTable();
    void CloseTable();

private:
    TDbEng* m_database = nullptr;
    QString m_tableName;
    QString m_indexFieldNames;
    bool m_transliterate = true;
    bool m_runOnLoad = false;
    bool m_enabled = true;
    bool m_saveFin = false;
    QString m_language;
    QString m_sovellus;
    QString m_lastError;
    TTable* m_table;
};
