#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// A row as a window read it: the stored values of one table row, kept by a record window
// between loading the row and saving it, for TTable's compare-and-write (EditRow and
// PostIfUnchanged). Opaque to windows: take it with TTable::RowImage().
class TRowImage
{
public:
    TRowImage() = default;
    TRowImage(QString table, QList<QVariant> values)
        : m_table(std::move(table)), m_values(std::move(values))
    {
    }

    bool IsValid() const { return !m_table.isEmpty(); }
    const QString& Table() const { return m_table; }
    // Raw values of every stored column of the table, in the catalog's column order.
    const QList<QVariant>& Values() const { return m_values; }

private:
    QString m_table;
    QList<QVariant> m_values;
};
