#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// An ini file with profile semantics: "[Section]" lines open sections, "Key=Value" lines hold
// one value each; section and key names match without regard to case; blanks around names and
// values are not part of them; the first matching section and key win; lines starting with ";"
// or "#" are comments. Values read are cut to 255 characters.
//
// Text: UTF-8, falling back to Windows-1252 for a file that is not valid UTF-8; CRLF and LF
// both read. A write changes only the lines it must; every other line stays byte for byte.
// It keeps the file's encoding unless a new text needs UTF-8, which turns the file into UTF-8.
// A new file is UTF-8. Writes go to a temporary file in the same directory that replaces the
// original by rename, with the original's permissions, so a crash never leaves half a file.
// Where the directory cannot take a new file but the file itself is writable (a shared
// install), the file is rewritten in place under the directory lock.
class IniFile
{
public:
    enum class Encoding
    {
        Utf8,
        Windows1252
    };
    static constexpr int MaxValueLength = 255;

    // Reads the file; a missing file is an empty document (exists() false).
    // Returns false only when an existing file cannot be read (errorString() says why).
    bool load(const QString& path);

    // Value of section/key: found when the key is there (even with an empty value).
    bool value(const QString& section, const QString& key, QString* value) const;
    // Sets one value, adding the key after the section's last entry, or the section at the end.
    // Fails (false, errorString()) for names or values that would break the file's lines: a line
    // break anywhere, "]" in a section name, "=" in a key, empty names.
    bool setValue(const QString& section, const QString& key, const QString& value);
    // Writes the document back to the path it was loaded from.
    bool save();

    bool exists() const { return m_exists; }
    Encoding encoding() const { return m_encoding; }
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }

    // One-shot helpers.
    // Value of section/key, cut to 255; false when the file, section or key is missing.
    static bool readValue(const QString& path, const QString& section, const QString& key,
                          QString* value);
    // Loads, sets and saves under an exclusive lock of the file's directory, so concurrent
    // writers (threads or processes of this program) never lose each other's values.
    // False with *error on failure (the file is then unchanged).
    static bool writeValue(const QString& path, const QString& section, const QString& key,
                           const QString& value, QString* error = nullptr);
    static bool writeValues(const QString& path, const QString& section,
                            const QList<QPair<QString, QString>>& values, QString* error = nullptr);

private:
    struct Line
    {
        QByteArray raw; // bytes as in the file, without the line end
        QByteArray end; // "\r\n", "\n" or "" (last line without one)
    };
    bool loadUnlocked(const QString& path);
    QString decodeLine(const QByteArray& raw) const;
    QByteArray encodeText(const QString& text) const;
    int findSection(const QString& section) const;          // index of the "[..]" line, -1
    int findKey(int sectionLine, const QString& key) const; // index of the key line, -1
    QByteArray lineEnd() const;

    QString m_path;
    QList<Line> m_lines;
    QByteArray m_bom;
    Encoding m_encoding = Encoding::Utf8;
    bool m_exists = false;
    QString m_error;
};
