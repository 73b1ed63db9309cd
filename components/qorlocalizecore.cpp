/*
 * Looks translation texts up in a TTable by language, Sovellus and key, and adds missing rows.
 * OpenTable configures and opens the table and CloseTable closes it, and Pass pairs the two for a
 * scope. GetText and TranslateText both call FindText and, when the row is missing, AddText.
 */
#include "components/qorlocalizecore.h"

#include "db/dberror.h"
#include "db/table.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;

// The table is a child QObject, so it is deleted with this component.
TQorLocalizeCore::TQorLocalizeCore(QObject* owner) : QObject(owner), m_table(new TTable(this)) {}

TQorLocalizeCore::~TQorLocalizeCore() = default;

void TQorLocalizeCore::Setup(TDbEng* db, const QString& language)
{
    m_database = db;
    m_tableName = u"KAANNOS"_s;
    m_indexFieldNames = u"LGKieli;LGSovellus;LGAvain"_s;
    m_sovellus = u"Rimelko"_s;
    m_language = language;
}

bool TQorLocalizeCore::IsFinnishNotCollecting() const
{
    return !m_saveFin && m_language.toUpper() == "FIN"_L1;
}

void TQorLocalizeCore::OpenTable()
{
    // The table is closed first so that a reopen picks up changed settings. Transliterate can only
    // be set once the table is open, when its fields exist.
    m_table->Close();
    m_table->SetDatabase(m_database);
    m_table->SetTableName(m_tableName);
    m_table->SetIndexFieldNames(m_indexFieldNames);
    m_table->Open();
    for (int i = 0; i < m_table->FieldCount(); ++i) {
        if (m_table->Fields(i)->IsStringField())
            m_table->Fields(i)->SetTransliterate(m_transliterate);
    }
}

void TQorLocalizeCore::CloseTable()
{
    m_table->Close();
}

TQorLocalizeCore::Pass::Pass(TQorLocalizeCore& owner) : m_owner(owner)
{
    m_owner.OpenTable();
}

TQorLocalizeCore::Pass::~Pass()
{
    m_owner.CloseTable();
}

QString TQorLocalizeCore::GetText(const QString& key, const QString& defaultText)
{
    if (IsFinnishNotCollecting())
        return defaultText;
    Pass pass(*this);
    QString text;
    int state = NotFound;
    if (!FindText(key, &text, &state)) {
        AddText(key, defaultText);
        return defaultText;
    }
    // A row marked not in use still counts as found, so nothing is added and the default text is
    // shown.
    return state == InUse ? text : defaultText;
}

bool TQorLocalizeCore::FindText(const QString& key, QString* text, int* state)
{
    if (state)
        *state = NotFound;
    if (m_sovellus.isEmpty() || key.isEmpty())
        return false;
    if (!m_table->Active()) {
        // The Pass opens the table, so the recursive call takes the active path. The table is
        // closed again once the result is returned.
        Pass pass(*this);
        return FindText(key, text, state);
    }
    // The values follow the order of the index set in Setup: LGKieli, LGSovellus, LGAvain.
    if (!m_table->FindKey({m_language, m_sovellus, key}))
        return false;
    if (text)
        *text = m_table->FieldByName(u"LGTeksti"_s)->AsString();
    if (state)
        *state = m_table->FieldByName(u"LGKaytossa"_s)->AsBoolean() ? InUse : NotInUse;
    return true;
}

void TQorLocalizeCore::AddText(const QString& key, const QString& text)
{
    if (m_language.isEmpty() || text.isEmpty())
        return;
    // AddText closes the table only when it opened it itself, so a table held open by a Pass stays
    // open.
    const bool opened = !m_table->Active();
    try {
        if (opened)
            OpenTable();
        m_table->Append();
        m_table->FieldByName(u"LGKieli"_s)->SetAsString(m_language);
        m_table->FieldByName(u"LGSovellus"_s)->SetAsString(m_sovellus);
        m_table->FieldByName(u"LGAvain"_s)->SetAsString(key);
        m_table->FieldByName(u"LGTeksti"_s)->SetAsString(text);
        m_table->FieldByName(u"LGKaytossa"_s)->SetAsBoolean(true);
        m_table->FieldByName(u"LGKaannetty"_s)->SetAsInteger(0);
        m_table->Post();
    } catch (const std::exception& e) {
        m_lastError = errorText(e);
        m_table->Cancel();
    }
    if (opened)
        CloseTable();
}

QString TQorLocalizeCore::TranslateText(const QString& key, const QString& current,
                                        bool evenWhenNotInUse)
{
    if (current.isEmpty())
        return current;
    QString stored;
    int state = NotFound;
    if (!FindText(key, &stored, &state)) {
        AddText(key, current);
        return current;
    }
    // With a row whose LGTeksti is "Save" and LGKaytossa false, TranslateText returns current,
    // unless evenWhenNotInUse is set.
    return state == InUse || evenWhenNotInUse ? stored : current;
}
