#pragma once

#include <QSaveFile>
#include <QString>

#include <sys/types.h>

// Modes of the files and folders the program makes. They hold customers, recipient lists and
// enciphered passwords, so whatever the umask, nothing is left to other users. Group bits follow
// the folder: kept (as the umask gives them) in a folder shared with a group, that is one with
// the set-group-id bit or group write access, as a family of programs on one machine may need;
// dropped everywhere else. A file that exists already keeps its mode.
namespace filemode {

// The mode a new file or folder gets in the folder `dir`.
mode_t forNewFile(const QString& dir);
mode_t forNewDir(const QString& dir);

// Creates `path` empty with the mode for its folder, so no other user can open it before it
// holds anything. True when the file is there afterwards (made now or before); false with
// *error otherwise. *created tells whether it was made now.
bool createEmpty(const QString& path, QString* error, bool* created = nullptr);

// Gives a file that something else has just made (a lock file) the mode for its folder.
bool restrictNew(const QString& path);

// Creates the folder and its missing parents, each with the mode for the folder it is made in.
bool makePath(const QString& dir);

// A file written whole through a temporary file. A new file is first made empty with the mode
// for its folder, so the temporary file takes that mode from its start (the temporary file of an
// existing file takes the existing mode); when the write is not committed, that empty file goes
// again, and a failed write leaves nothing behind.
class SaveFile
{
public:
    explicit SaveFile(const QString& path) : m_file(path) {}
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    bool open();
    bool commit();
    QSaveFile& device() { return m_file; }
    QString errorString() const { return m_error.isEmpty() ? m_file.errorString() : m_error; }

private:
    QSaveFile m_file;
    QString m_error;
    bool m_placeholder = false;
    bool m_committed = false;
};

} // namespace filemode
