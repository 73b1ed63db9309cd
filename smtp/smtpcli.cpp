/*
 * Builds the MIME body of a message on top of the generic SMTP client, which calls TriggerGetData
 * while it fills its output buffer. PrepareMessage picks the boundary and pre-encodes the text.
 * Each later call advances a phase machine: the multipart intro, the text lines, the base client's
 * own OnGetData lines, one Base64 part per attachment read in blocks, and the closing boundary.
 * TriggerHeaderLine rewrites the Content-Type header the base builds, so the header and the body
 * agree on multipart and on the transfer encoding.
 */
#include "smtp/smtpcli.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Attachments are read this many bytes at a time: whole Base64 lines, about 290 KB encoded.
constexpr qint64 kFileBlock = qint64(mime::Base64LineBytes) * 4096;

} // namespace

TSmtpCli::TSmtpCli(QObject* parent) : TCustomSmtpClient(parent) {}

void TSmtpCli::setEmailFiles(const QStringList& names)
{
    m_emailFiles.clear();
    for (const QString& n : names) {
        const QString name = n.trimmed();
        if (name.isEmpty())
            continue;
        // isFile is false for a directory as well as for a missing path, so both raise the same
        // message.
        if (!QFileInfo(name).isFile())
            throw SmtpException(u"File not found '"_s + name + u'\'');
        m_emailFiles.append(name);
    }
}

// Attachment names join the texts the charset is chosen over, so a name that does not fit the
// requested charset also moves the message to UTF-8.
QStringList TSmtpCli::CharsetTexts() const
{
    QStringList names;
    for (const QString& f : m_emailFiles)
        names.append(mime::fileNameOf(f));
    return names;
}

void TSmtpCli::PrepareMessage()
{
    TCustomSmtpClient::PrepareMessage();
    // Only a message with attachments becomes multipart/mixed; otherwise the body starts straight
    // at Phase::Text.
    m_multipart = !m_emailFiles.isEmpty();
    m_boundary = m_multipart ? mime::boundary(Now()) : QString();
    // A text that holds the boundary could end its part early (in 7bit and 8bit it goes out
    // as it is): the boundary then takes a number that the text does not hold.
    const auto inText = [this](const QString& boundary) {
        return std::any_of(MailMessage().begin(), MailMessage().end(),
                           [&](const QString& line) { return line.contains(boundary); });
    };
    // Tries boundary.1, boundary.2 and so on until no text line contains it. Now() is read again
    // on each try, so a minute rollover can also change the base.
    for (int n = 1; m_multipart && inText(m_boundary); ++n)
        m_boundary = mime::boundary(Now()) + u'.' + QString::number(n);
    m_phase = m_multipart ? Phase::Intro : Phase::Text;
    m_textIndex = 0;
    m_fileIndex = 0;
    m_fileBytes = 0;
    m_file.close();
    m_textLines.clear();
    m_encodedText.clear();
    // Quoted-printable and Base64 encode the whole text in the message charset into ready wire
    // lines (m_encodedText). 7bit and 8bit keep QString lines (m_textLines), which PutBodyLine
    // breaks and dot-stuffs later. At most one of the two lists is filled, which NextTextLines
    // relies on.
    switch (TextEncoding()) {
    case smtpEncQuotedPrintable:
        m_encodedText =
            mime::quotedPrintableLines(MessageCharset().encode(mime::joinedText(MailMessage())));
        break;
    case smtpEncBase64:
        m_encodedText =
            mime::base64TextLines(MessageCharset().encode(mime::joinedText(MailMessage())));
        break;
    default:
        m_textLines = mime::textLines(MailMessage(), WrapMessageText());
        break;
    }
}

void TSmtpCli::TriggerHeaderLine(QString& line)
{
    if (m_multipart) {
        // In a multipart message the text's own Content-Type becomes the multipart header, and its
        // charset moves into the first part. The quoted boundary goes on a folded line starting
        // with TAB.
        if (line.left(13).compare("CONTENT-TYPE:"_L1, Qt::CaseInsensitive) == 0)
            line = u"Content-Type: multipart/mixed;\r\n\tboundary=\""_s + m_boundary + u'"';
    } else if (line.left(18).compare("CONTENT-TYPE: TEXT"_L1, Qt::CaseInsensitive) == 0 &&
               TextEncoding() != smtpEnc7bit) {
        line += u"\r\nContent-Transfer-Encoding: "_s + EncodingName(TextEncoding());
    }
    // The base call runs last, so the sender's OnHeaderLine hook sees the rewritten line and may
    // still change it.
    TCustomSmtpClient::TriggerHeaderLine(line);
}

void TSmtpCli::TriggerAttachContentType(int fileNumber, const QString& fileName,
                                        QString& contentType)
{
    if (m_onAttachContentType)
        m_onAttachContentType(this, fileNumber, fileName, contentType);
}

void TSmtpCli::TriggerAttachHeader(int fileNumber, const QString& fileName, QStringList& header)
{
    if (m_onAttachHeader)
        m_onAttachHeader(this, fileNumber, fileName, header);
}

// Each call writes one step's worth of body and returns true while more follows; false tells the
// base client to send the final dot. A phase that ends sets the next phase and still returns true,
// so the next call picks it up.
bool TSmtpCli::TriggerGetData()
{
    switch (m_phase) {
    case Phase::Intro:
        PutBodyLine(u"This is a multipart MIME message."_s);
        PutBodyLine(QString());
        PutBodyLine(u"--"_s + m_boundary);
        // The first part's header carries the charset and encoding that a single-part header would
        // have carried.
        PutBodyLine(u"Content-Type: "_s + TextContentType() + u"; charset=\""_s +
                    MessageCharset().name() + u'"');
        PutBodyLine(u"Content-Transfer-Encoding: "_s + EncodingName(TextEncoding()));
        PutBodyLine(QString());
        m_phase = Phase::Text;
        return true;
    case Phase::Text:
        if (!NextTextLines()) {
            m_phase = Phase::Extra;
            // Continues the numbering for the OnGetData hook after the text: with 3 text lines,
            // the hook's first line is number 4.
            m_lineNum = int(m_textLines.size() + m_encodedText.size()) + 1;
        }
        return true;
    case Phase::Extra:
        // Lines from the base client's OnGetData hook follow the text; when the hook reports no
        // more, the attachments start.
        if (!TCustomSmtpClient::TriggerGetData())
            m_phase = Phase::FileStart;
        return true;
    case Phase::FileStart:
        return StartFile();
    case Phase::FileData:
        FileData();
        return true;
    case Phase::Done:
        break;
    }
    return false;
}

bool TSmtpCli::NextTextLines()
{
    // Only one of the two lists holds lines, so the sum is that list's size and one index runs
    // over it.
    const qsizetype total = m_textLines.size() + m_encodedText.size();
    if (m_textIndex >= total)
        return false;
    // Stops once the output chunk is full and resumes from m_textIndex on the next call, so a long
    // text goes out over several event-loop turns.
    while (m_textIndex < total && WantsMoreData()) {
        if (!m_textLines.isEmpty())
            PutBodyLine(m_textLines.at(m_textIndex));
        else
            PutBodyBytes(m_encodedText.at(m_textIndex));
        ++m_textIndex;
    }
    return true;
}

bool TSmtpCli::StartFile()
{
    // After the last file comes the closing boundary with its trailing "--", preceded by the empty
    // line that belongs to the delimiter. Returning false ends the body.
    if (m_fileIndex >= m_emailFiles.size()) {
        if (m_multipart) {
            PutBodyLine(QString());
            PutBodyLine(u"--"_s + m_boundary + u"--"_s);
        }
        m_phase = Phase::Done;
        return false;
    }
    const QString path = m_emailFiles.at(m_fileIndex);
    const QString name = mime::fileNameOf(path);
    if (m_onBeforeFileOpen)
        m_onBeforeFileOpen(this, m_fileIndex, path);
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        // A message without this part is not the message the sender meant: it is not sent.
        const QString error = m_file.errorString();
        if (m_onAfterFileOpen)
            m_onAfterFileOpen(this, m_fileIndex, path, error);
        m_phase = Phase::Done;
        AbandonMessage(u"Cannot open attachment '%1': %2"_s.arg(path, error));
        return false;
    }
    if (m_onAfterFileOpen)
        m_onAfterFileOpen(this, m_fileIndex, path, QString());
    // The extension's type, which the hook may replace; trimHeaderValue strips CR and LF from
    // whatever the hook leaves, so the hook cannot add header lines this way.
    QString contentType = mime::fileContentType(name);
    TriggerAttachContentType(m_fileIndex, name, contentType);
    PutBodyLine(QString());
    PutBodyLine(u"--"_s + m_boundary);
    PutBodyLine(u"Content-Type: "_s + mime::trimHeaderValue(contentType) + u';');
    // A name outside ASCII goes out as RFC 2231 parameters, the form readers take there.
    for (const QString& line : mime::parameterLines(u"name"_s, name))
        PutBodyLine(line);
    PutBodyLine(u"Content-Transfer-Encoding: base64"_s);
    PutBodyLine(u"Content-Disposition: attachment;"_s);
    for (const QString& line : mime::parameterLines(u"filename"_s, name))
        PutBodyLine(line);
    // Hook lines go out as given, after the standard ones and before the empty line that ends the
    // part header.
    QStringList extra;
    TriggerAttachHeader(m_fileIndex, name, extra);
    for (const QString& line : extra)
        PutBodyLine(line);
    PutBodyLine(QString());
    m_fileBytes = 0;
    m_phase = Phase::FileData;
    return true;
}

void TSmtpCli::FileData()
{
    // Reads at most one block per call; the base client calls again once its buffer and the socket
    // have room.
    QByteArray block(kFileBlock, Qt::Uninitialized);
    const qint64 n = m_file.read(block.data(), kFileBlock);
    if (n < 0) {
        // A read error gives the message up like a file that cannot be opened.
        const QString reason =
            u"Cannot read attachment '%1': %2"_s.arg(m_file.fileName(), m_file.errorString());
        m_file.close();
        m_phase = Phase::Done;
        AbandonMessage(reason);
        return;
    }
    if (n > 0) {
        block.truncate(n);
        m_fileBytes += n;
        QByteArray lines;
        mime::appendBase64Lines(block, lines);
        PutBodyBlock(lines);
    }
    // A short read marks the end of the file, so a file of exactly kFileBlock bytes takes one more
    // call, which reads 0 bytes.
    if (n < kFileBlock) {
        // A file whose size is a multiple of 54 bytes gets one empty line after its data.
        if (m_fileBytes % mime::Base64LineBytes == 0)
            PutBodyLine(QString());
        m_file.close();
        ++m_fileIndex;
        // FileStart opens the next file, or after the last one writes the closing boundary.
        m_phase = Phase::FileStart;
    }
}
