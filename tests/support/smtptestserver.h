#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The loopback SMTP server of the mail tests (smtp_test_server.py, run with Debian's
// /usr/bin/python3 and aiosmtpd). See the script for its modes and the recipient rules
// ("bad..." 550, "fwd..." 251, "maybe..." 252).
//
//   SmtpTestServer server;
//   QVERIFY2(server.start({"helo3"}), qPrintable(server.error()));
//   client.setHost("127.0.0.1"); client.setPort(QString::number(server.port()));
//   ... server.message(1), server.commands(1), SmtpTestServer::parseMessage(...)
class SmtpTestServer
{
public:
    SmtpTestServer() = default;
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // Starts the server with the given modes and waits for its port; false with error() set
    // when it does not come up.
    bool start(const QStringList& modes = {}, double delaySeconds = 0.3);
    // The certificate and key the modes "starttls" and "tls" serve (PEM files); set before start.
    void setCertificate(const QString& certPath, const QString& keyPath)
    {
        m_cert = certPath;
        m_key = keyPath;
    }

    // Makes throwaway certificates in dir with the openssl command: "ca.pem" (the test's own
    // root), "server" (signed by it, for 127.0.0.1 and localhost), "otherhost" (signed by it,
    // for other.example only), "dnsonly" (signed by it, for the name localhost only, as a
    // provider's certificate names its host and no address) and "untrusted" (self-signed, for
    // 127.0.0.1), each as NAME.pem and NAME.key. False with *error set when openssl fails.
    static bool makeCertificates(const QString& dir, QString* error);
    void stop();

    quint16 port() const { return m_port; }
    QString portText() const { return QString::number(m_port); }
    QString outDir() const { return m_dir.path(); }
    QString error() const { return m_error; }
    // The server's stderr so far (for failure messages).
    QString log();

    // Messages accepted so far, and the content of message n (from 1), dot-stuffing removed.
    int messageCount() const;
    QByteArray message(int n) const;
    QString messagePath(int n) const;
    // {"mail_from": ..., "rcpt_tos": [...]} of message n.
    QJsonObject envelope(int n) const;
    // Connections accepted so far; the raw bytes a client sent on connection n and the
    // command lines it sent (no message lines).
    int connectionCount() const;
    QByteArray rawInput(int n) const;
    // Moments of connection n in seconds of the server's clock: "start", "quit" (QUIT arrived)
    // and "end"; a moment not reached yet is missing.
    QHash<QString, double> connectionTimes(int n) const;
    QStringList commands(int n) const;
    // The server names clients asked for in their TLS handshakes (SNI), in order; "-" for a
    // handshake that named none.
    QStringList serverNames() const;

    // The message as Python's email package reads it (see parse_mail.py for the fields);
    // an empty object with *error set when parsing failed.
    static QJsonObject parseMessage(const QString& emlPath, QString* error = nullptr);

    static QString python();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_cert;
    QString m_key;
    QString m_error;
    QByteArray m_stderr;
};
