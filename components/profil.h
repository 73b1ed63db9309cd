#pragma once

#include <QObject>
#include <QString>

// Reads or writes one value of an ini file (see IniFile for the file rules). The caller sets
// the properties and calls Execute; Error is 0 after success, 1 after a failure.
class TProfile : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Category READ Category WRITE setCategory)
    Q_PROPERTY(QString KeyName READ KeyName WRITE setKeyName)
    Q_PROPERTY(QString DefaultValue READ DefaultValue WRITE setDefaultValue)
    Q_PROPERTY(QString DataString READ DataString WRITE setDataString)
    Q_PROPERTY(QString IniFileName READ IniFileName WRITE setIniFileName)
    Q_PROPERTY(TProfileAction Action READ Action WRITE setAction)
    Q_PROPERTY(quint16 Error READ Error)

public:
    enum TProfileAction
    {
        paRead,
        paWrite
    };
    Q_ENUM(TProfileAction)

    static constexpr int MaxNameLength = 64;
    static constexpr int MaxDataLength = 255;

    explicit TProfile(QObject* parent = nullptr);

    // Section and key names and the default are cut to 64 characters, the data to 255.
    QString Category() const { return m_category; }
    void setCategory(const QString& value);
    QString KeyName() const { return m_keyName; }
    void setKeyName(const QString& value);
    QString DefaultValue() const { return m_defaultValue; }
    void setDefaultValue(const QString& value);
    QString DataString() const { return m_dataString; }
    void setDataString(const QString& value);
    // A full path, never cut. A name without a directory is taken in the current directory.
    QString IniFileName() const { return m_iniFileName; }
    void setIniFileName(const QString& value);
    TProfileAction Action() const { return m_action; }
    void setAction(TProfileAction value) { m_action = value; }
    quint16 Error() const { return m_errorCode; }
    // Why the last Execute failed (empty after success); for logs and the admin tool.
    QString ErrorText() const { return m_errorText; }

    // paRead: DataString = the value, or DefaultValue when the key is missing; succeeds when
    // that is not empty. paWrite: writes DataString; succeeds when the file was written.
    bool Execute();

private:
    QString m_category;
    QString m_keyName;
    QString m_defaultValue;
    QString m_dataString;
    QString m_iniFileName;
    TProfileAction m_action = paRead;
    quint16 m_errorCode = 0;
    QString m_errorText;
};
