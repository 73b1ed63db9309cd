#pragma once

#include "db/table.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class TDbEng;

// Code-list loader: reads a whole code table into parallel lists for a drop-down list.
// Entry i of every list comes from the same row, in the order of IndexFieldNames: RetVal0List
// the first field (the code), RetVal1List the second (the description shown), RetVal2List the
// third when FldCount > 2. Columns go by position, not by name.
//
//   TDBKoodisto k;  k.SetDatabase(ctx.db); k.SetTableName("ASIRYHMA");
//   k.SetIndexFieldNames("Koodi"); k.Execute();    combo->addItems(k.RetVal1List());   code =
//   k.CodeAt(combo->currentIndex());
class TDBKoodisto : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(QString IndexFieldNames READ IndexFieldNames WRITE SetIndexFieldNames)
    Q_PROPERTY(QStringList RetVal0List READ RetVal0List WRITE SetRetVal0List)
    Q_PROPERTY(QStringList RetVal1List READ RetVal1List WRITE SetRetVal1List)
    Q_PROPERTY(QStringList RetVal2List READ RetVal2List WRITE SetRetVal2List)
    Q_PROPERTY(bool Transliterate READ Transliterate WRITE SetTransliterate)
    Q_PROPERTY(int FldCount READ FldCount WRITE SetFldCount)

public:
    explicit TDBKoodisto(QObject* owner = nullptr);
    ~TDBKoodisto() override;

    TDbEng* Database() const { return m_database; }
    void SetDatabase(TDbEng* db) { m_database = db; }
    QString TableName() const { return m_tableName; }
    void SetTableName(const QString& name) { m_tableName = name; }
    QString IndexFieldNames() const { return m_indexFieldNames; }
    void SetIndexFieldNames(const QString& fields) { m_indexFieldNames = fields; }
    const QStringList& RetVal0List() const { return m_retVal0; }
    void SetRetVal0List(const QStringList& list) { m_retVal0 = list; }
    const QStringList& RetVal1List() const { return m_retVal1; }
    void SetRetVal1List(const QStringList& list) { m_retVal1 = list; }
    const QStringList& RetVal2List() const { return m_retVal2; }
    void SetRetVal2List(const QStringList& list) { m_retVal2 = list; }
    // The window's table the loader configures, opens, reads and closes (not owned). Without
    // one the loader uses a table of its own.
    TTable* TblHaku() const { return m_tblHaku; }
    void SetTblHaku(TTable* table) { m_tblHaku = table; }
    bool Transliterate() const { return m_transliterate; }
    void SetTransliterate(bool on) { m_transliterate = on; }
    int FldCount() const { return m_fldCount; }
    void SetFldCount(int count) { m_fldCount = count; }

    // Clears the lists and loads them; true after a complete load. EDatabaseError reaches the
    // caller after the table has been closed.
    virtual bool Execute();

    // Position to code: entry i of RetVal0List, "" when i is outside the list.
    QString CodeAt(int index) const;
    // Code to position: the first entry equal to `code` (case-sensitive), -1 when none.
    int IndexOfCode(const QString& code) const;

private:
    TDbEng* m_database = nullptr;
    QString m_tableName;
    QString m_indexFieldNames;
    QStringList m_retVal0;
    QStringList m_retVal1;
    QStringList m_retVal2;
    QPointer<TTable> m_tblHaku;
    std::unique_ptr<TTable> m_ownTable;
    bool m_transliterate = false;
    int m_fldCount = 2;
};
