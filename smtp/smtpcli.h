#pragma once

#include "smtp/smtpclient.h"

#include <QFile>

// The SMTP client with a MIME body: the text, then every file of EmailFiles as a Base64
// attachment in a multipart/mixed message. Without attachments the message is the header and
// the text lines only.
//
// A sender fills the settings of TCustomSmtpClient plus EmailFiles, then calls Open, Mail and
// Quit (see TCustomSmtpClient).
class TSmtpCli : public TCustomSmtpClient
{
    Q_OBJECT

public:
    using AttachContentTypeHook = std::function<void(
        TSmtpCli* sender, int fileNumber, const QString& fileName, QString& contentType)>;
    // Extra part header lines of an attachment, written before the part's empty line.
    using AttachHeaderHook = std::function<void(TSmtpCli* sender, int fileNumber,
                                                const QString& fileName, QStringList& header)>;
    using BeforeFileOpenHook =
        std::function<void(TSmtpCli* sender, int fileNumber, const QString& fileName)>;
    // error is empty when the file was opened.
    using AfterFileOpenHook = std::function<void(TSmtpCli* sender, int fileNumber,
                                                 const QString& fileName, const QString& error)>;

    explicit TSmtpCli(QObject* parent = nullptr);

    const QStringList& EmailFiles() const { return m_emailFiles; }
    // Replaces the list: each name trimmed, empty names dropped. A name that is not an
    // existing file raises "File not found '" + name + "'", keeping the names before it.
    void setEmailFiles(const QStringList& names);

    void setOnAttachContentType(AttachContentTypeHook hook)
    {
        m_onAttachContentType = std::move(hook);
    }
    void setOnAttachHeader(AttachHeaderHook hook) { m_onAttachHeader = std::move(hook); }
    void setOnBeforeFileOpen(BeforeFileOpenHook hook) { m_onBeforeFileOpen = std::move(hook); }
    void setOnAfterFileOpen(AfterFileOpenHook hook) { m_onAfterFileOpen = std::move(hook); }

protected:
    void PrepareMessage() override;
    QStringList CharsetTexts() const override;
    void TriggerHeaderLine(QString& line) override;
    bool TriggerGetData() override;
    virtual void TriggerAttachContentType(int fileNumber, const QString& fileName,
                                          QString& contentType);
    virtual void TriggerAttachHeader(int fileNumber, const QString& fileName, QStringList& header);

private:
    enum class Phase
    {
        Intro,
        Text,
        Extra,
        FileStart,
        FileData,
        Done
    };

    bool NextTextLines();
    bool StartFile();
    void FileData();

    QStringList m_emailFiles;
    bool m_multipart = false;
    QString m_boundary;
    Phase m_phase = Phase::Done;
    QStringList m_textLines;
    QList<QByteArray> m_encodedText;
    qsizetype m_textIndex = 0;
    int m_fileIndex = 0;
    QFile m_file;
    qint64 m_fileBytes = 0;

    AttachContentTypeHook m_onAttachContentType;
    AttachHeaderHook m_onAttachHeader;
    BeforeFileOpenHook m_onBeforeFileOpen;
    AfterFileOpenHook m_onAfterFileOpen;
};
