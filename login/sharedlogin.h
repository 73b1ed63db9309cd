#pragma once

#include <QByteArray>
#include <QString>

// The login record the family's programs on one machine share ("STMMFILE1"): 506 bytes, a
// 6-byte header and 500 bytes of data.
//
//   offset 0     header size, 6 (low byte of the 16-bit size the creator writes at 0-1)
//   offset 1-4   data size, unsigned 32-bit little-endian; a write never makes it smaller
//   offset 5     not used
//   offset 6     data: at most 499 bytes followed by one zero byte
//
// It lives in the user's runtime directory ($XDG_RUNTIME_DIR, private to the user and emptied
// when the desktop session ends) as a file mapped into memory. Without a usable runtime
// directory it is a POSIX shared-memory object named after the user. Either way it is created
// with mode 0600 without following a symbolic link, and an existing one is used only when it is
// a regular object of this user that nobody else may read or write; otherwise Create() fails
// and logins go on without it.
//
// Processes do not lock each other out (the peers' format has no lock); within this process one
// mutex guards every access.
class SharedLoginRecord
{
public:
    static constexpr int HeaderSize = 6;
    static constexpr int DataCapacity = 500;
    static constexpr int TotalSize = HeaderSize + DataCapacity; // 506
    static constexpr int MaxDataBytes = DataCapacity - 1;       // the zero byte needs the last

    // `name` is the record's name; tests give their own to stay apart from a real session.
    explicit SharedLoginRecord(QString name = QStringLiteral("STMMFILE1"));
    ~SharedLoginRecord(); // unmaps; the record itself stays for the other programs
    SharedLoginRecord(const SharedLoginRecord&) = delete;
    SharedLoginRecord& operator=(const SharedLoginRecord&) = delete;

    // Opens the record, creating it when missing. False when it cannot be used (errorString()
    // tells why); calling it again after success does nothing.
    bool Create();
    bool isOpen() const { return m_area != nullptr; }
    QString errorString() const { return m_error; }
    // Where the record is: the file path, or the shared-memory name ("/STMMFILE1-user").
    QString location() const { return m_location; }
    bool inSharedMemory() const { return m_shm; }

    // The data size of the header (0 when not open).
    quint32 dataSize() const;
    // dataSize() bytes from the data start (at most 500; a larger size from a peer is capped).
    QByteArray Read() const;
    // Writes `data` cut to 499 bytes plus a zero byte at the data start, and sets the data size to
    // the larger of the old one and the bytes written (zero byte included). Nothing when not open.
    void Write(const QByteArray& data);

    // Where a record of `name` would be, and whether in shared memory (for tests and messages).
    static QString placeFor(const QString& name, bool* sharedMemory = nullptr);

private:
    bool fail(const QString& why);

    QString m_name;
    QString m_location;
    bool m_shm = false;
    unsigned char* m_area = nullptr;
    QString m_error;
};
