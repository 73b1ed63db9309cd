/*
 * Wraps one ini-file read or write behind properties. Execute checks that section, key and file
 * name are set, then either loads the file through IniFile and falls back to the default, or
 * writes DataString with IniFile::writeValue, leaving the outcome in Error and ErrorText.
 */
#include "components/profil.h"

#include "config/inifile.h"

using namespace Qt::StringLiterals;

TProfile::TProfile(QObject* parent) : QObject(parent) {}

void TProfile::setCategory(const QString& value)
{
    m_category = value.left(MaxNameLength);
}

void TProfile::setKeyName(const QString& value)
{
    m_keyName = value.left(MaxNameLength);
}

void TProfile::setDefaultValue(const QString& value)
{
    m_defaultValue = value.left(MaxNameLength);
}

void TProfile::setDataString(const QString& value)
{
    m_dataString = value.left(MaxDataLength);
}

void TProfile::setIniFileName(const QString& value)
{
    m_iniFileName = value;
}

bool TProfile::Execute()
{
    // Reset on each call, so Error and ErrorText describe only this call.
    m_errorCode = 0;
    m_errorText.clear();
    bool ok = false;
    if (m_category.isEmpty() || m_keyName.isEmpty() || m_iniFileName.isEmpty()) {
        m_errorText = u"section, key or file name missing"_s;
    } else if (m_action == paRead) {
        IniFile ini;
        QString value;
        const bool loaded = ini.load(m_iniFileName);
        // A file that fails to load, a missing key and an empty value all fall back to the trimmed
        // default: a default of "  x " gives "x".
        if (!loaded || !ini.value(m_category, m_keyName, &value) || value.isEmpty())
            value = m_defaultValue.trimmed(); // the reader strips the blanks of a default too
        m_dataString = value.left(MaxDataLength);
        ok = !m_dataString.isEmpty();
        if (!ok)
            m_errorText = loaded ? u"%1/%2 is missing or empty"_s.arg(m_category, m_keyName)
                                 : ini.errorString();
    } else {
        ok = IniFile::writeValue(m_iniFileName, m_category, m_keyName, m_dataString, &m_errorText);
    }
    if (!ok)
        m_errorCode = 1;
    return ok;
}
