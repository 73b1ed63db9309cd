#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Splits BaseString into StringList at every occurrence of BreakString (matched as a whole,
// case-sensitive, occurrences never overlap). Empty pieces go into the list only when
// AllowEmptyString is set. An empty BreakString is never found: the whole text is one piece.
class TBrkApart : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString BreakString READ BreakString WRITE setBreakString)
    Q_PROPERTY(QString BaseString READ BaseString WRITE setBaseString)
    Q_PROPERTY(bool AllowEmptyString READ AllowEmptyString WRITE setAllowEmptyString)
    Q_PROPERTY(QStringList StringList READ StringList WRITE setStringList)

public:
    explicit TBrkApart(QObject* parent = nullptr);

    QString BreakString() const { return m_breakString; }
    void setBreakString(const QString& value) { m_breakString = value; }
    QString BaseString() const { return m_baseString; }
    void setBaseString(const QString& value) { m_baseString = value; }
    bool AllowEmptyString() const { return m_allowEmptyString; }
    void setAllowEmptyString(bool value) { m_allowEmptyString = value; }
    const QStringList& StringList() const { return m_stringList; }
    void setStringList(const QStringList& value) { m_stringList = value; }
    void clearStringList() { m_stringList.clear(); }

    // Replaces StringList with the pieces of BaseString.
    void Split();

private:
    QString m_breakString;
    QString m_baseString;
    bool m_allowEmptyString = false;
    QStringList m_stringList;
};
