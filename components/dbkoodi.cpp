/*
 * Reads a code table row by row into parallel string lists. It uses the caller's table, or else
 * one it creates once and keeps for later calls. Execute configures, opens and closes the table.
 * CodeAt and IndexOfCode then map between list positions and codes.
 */
#include "components/dbkoodi.h"

#include "db/table.h"

TDBKoodisto::TDBKoodisto(QObject* owner) : QObject(owner) {}

TDBKoodisto::~TDBKoodisto() = default;

bool TDBKoodisto::Execute()
{
    m_retVal0.clear();
    m_retVal1.clear();
    m_retVal2.clear();

    TTable* table = m_tblHaku;
    if (!table) {
        if (!m_ownTable)
            m_ownTable = std::make_unique<TTable>();
        table = m_ownTable.get();
    }
    table->Close();
    table->SetDatabase(m_database);
    table->SetTableName(m_tableName);
    table->SetIndexFieldNames(m_indexFieldNames);

    // The guard closes the table on every way out of Execute, including when Open or a read
    // throws.
    struct Closer
    {
        TTable* t;
        ~Closer() { t->Close(); }
    } closer{table};

    table->Open();
    for (int i = 0; i < table->FieldCount(); ++i) {
        if (table->Fields(i)->IsStringField())
            table->Fields(i)->SetTransliterate(m_transliterate);
    }
    // A code table has at least two fields; a lone one yields empty descriptions, not a crash.
    const auto valueOf = [table](int i) {
        return i < table->FieldCount() ? table->Fields(i)->AsString() : QString();
    };
    for (table->First(); !table->Eof(); table->Next()) {
        m_retVal0 << valueOf(0);
        m_retVal1 << valueOf(1);
        // m_fldCount only ever drops here, so a table with fewer than three fields leaves
        // RetVal2List empty even when FldCount was set higher.
        if (table->FieldCount() < m_fldCount)
            m_fldCount = table->FieldCount();
        if (m_fldCount > 2)
            m_retVal2 << valueOf(2);
    }
    return true;
}

QString TDBKoodisto::CodeAt(int index) const
{
    return index >= 0 && index < m_retVal0.size() ? m_retVal0.at(index) : QString();
}

int TDBKoodisto::IndexOfCode(const QString& code) const
{
    return int(m_retVal0.indexOf(code));
}
