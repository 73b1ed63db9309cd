#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Reading what an SMTP server sends: the bytes cut into reply lines, and each line's code.
namespace smtpreply {

// Reply lines out of the byte stream. A line ends at LF; a CR before the LF is not part of it.
// The buffer holds BufferSize bytes: a longer line is cut there and the rest of it, up to its
// LF, is dropped, so a server cannot make the client hold more than that.
class LineReader
{
public:
    static constexpr qsizetype BufferSize = 4096;

    // How many bytes the next append may take; never 0 once takeLine has returned false.
    qsizetype room() const { return BufferSize - m_buffer.size(); }
    // Adds received bytes, at most room() of them.
    void append(QByteArrayView bytes);
    // The next whole line, or the first BufferSize bytes of a line that does not fit. False
    // when neither is there yet.
    bool takeLine(QByteArray* line);
    // Bytes received and not yet taken as a line.
    bool holdsBytes() const { return !m_buffer.isEmpty(); }
    // Forgets everything (a new connection).
    void clear();

private:
    QByteArray m_buffer;
    bool m_dropping = false; // the rest of a cut line is still coming
};

// The reply code at the start of a line: blanks, tabs, CR and LF skipped, an optional sign, the
// digits. `end` is the index after the number. No digits (or zero) count as 20600.
int statusCode(const QString& line, qsizetype& end);

// True for a line that another line of the same reply follows: "250-...".
bool continues(const QString& line);

// The text of a reply line: UTF-8, or Latin-1 when the bytes are not valid UTF-8.
QString decode(const QByteArray& raw);

} // namespace smtpreply
