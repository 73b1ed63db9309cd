/*
 * Drives a Python SMTP test server as a child process and reads back what it stored in a temporary
 * directory. start launches the script, waits for its "PORT n" line and keeps the port; stop ends
 * the process step by step and clears the port. The accessors read the files msg-N.eml and
 * msg-N.json for each message and conn-N.raw, .times and .log for each connection.
 * makeCertificates and parseMessage run openssl and a second script as one-off processes.
 */
#include "smtptestserver.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

QString scriptPath(const char* name)
{
    // Not __FILE__: a compiler cache may make it relative to another folder.
    return QStringLiteral(TAVOLIN_SUPPORT_DIR "/") + QLatin1String(name);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, so asking for a number not yet written
    // returns empty data instead of failing.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

int countFiles(const QString& dir, const QString& pattern)
{
    return int(QDir(dir).entryList({pattern}, QDir::Files).size());
}

} // namespace

bool SmtpTestServer::makeCertificates(const QString& dir, QString* error)
{
    // openssl runs in dir so that the relative key and certificate names land there. The first
    // failure sets error and, through the && chain below, stops the rest.
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(u"openssl"_s, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            *error = u"openssl %1: %2 %3"_s.arg(args.join(u' '), p.errorString(),
                                                QString::fromUtf8(p.readAll()));
            return false;
        }
        return true;
    };
    // Each certificate gets a fresh unencrypted 2048-bit RSA key, valid for two days.
    const QStringList key = {u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"2"_s};
    const auto selfSigned = [&](const QString& name, const QStringList& extra) {
        return run(QStringList{u"req"_s, u"-x509"_s} + key +
                   QStringList{u"-keyout"_s, name + u".key"_s, u"-out"_s, name + u".pem"_s,
                               u"-subj"_s, u"/CN=Tavolin test "_s + name} +
                   extra);
    };
    // These certificates are signed with ca.pem and ca.key, so the CA must be made first; the &&
    // order below ensures that.
    const auto signedBy = [&](const QString& name, const QString& san) {
        return selfSigned(name, {u"-CA"_s, u"ca.pem"_s, u"-CAkey"_s, u"ca.key"_s, u"-addext"_s,
                                 u"subjectAltName="_s + san, u"-addext"_s,
                                 u"basicConstraints=critical,CA:FALSE"_s});
    };
    return selfSigned(u"ca"_s, {u"-addext"_s, u"basicConstraints=critical,CA:TRUE"_s, u"-addext"_s,
                                u"keyUsage=critical,keyCertSign,cRLSign"_s}) &&
           signedBy(u"server"_s, u"IP:127.0.0.1,DNS:localhost"_s) &&
           signedBy(u"otherhost"_s, u"DNS:other.example"_s) &&
           signedBy(u"dnsonly"_s, u"DNS:localhost"_s) &&
           selfSigned(u"untrusted"_s, {u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s});
}

SmtpTestServer::~SmtpTestServer()
{
    stop();
}

QString SmtpTestServer::python()
{
    // Debian's interpreter has aiosmtpd; another python3 first on PATH may not.
    return u"/usr/bin/python3"_s;
}

bool SmtpTestServer::start(const QStringList& modes, double delaySeconds)
{
    // Any running server is stopped first, so one object can be restarted with other modes.
    stop();
    if (!m_dir.isValid()) {
        m_error = u"no temporary directory"_s;
        return false;
    }
    QStringList args = {scriptPath("smtp_test_server.py"), u"--outdir"_s, m_dir.path(),
                        u"--delay"_s, QString::number(delaySeconds)};
    for (const QString& m : modes)
        args << u"--mode"_s << m;
    if (!m_cert.isEmpty())
        args << u"--cert"_s << m_cert << u"--key"_s << m_key;
    m_process.setProgram(python());
    m_process.setArguments(args);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = u"cannot start %1: %2"_s.arg(python(), m_process.errorString());
        return false;
    }
    QByteArray line;
    // The port line may arrive in pieces, so bytes are gathered until a newline, with up to 15 s
    // allowed for each read.
    while (!line.contains('\n')) {
        if (!m_process.waitForReadyRead(15000)) {
            m_error = u"the test SMTP server did not report its port: "_s + log();
            stop();
            return false;
        }
        line += m_process.readAllStandardOutput();
    }
    const QByteArray first = line.left(line.indexOf('\n')).trimmed();
    if (!first.startsWith("PORT ")) {
        m_error = u"unexpected first line: "_s + QString::fromUtf8(first);
        stop();
        return false;
    }
    // mid(5) skips "PORT ". Text that is not a number parses as 0, which start reports as failure.
    m_port = quint16(first.mid(5).toUInt());
    return m_port != 0;
}

void SmtpTestServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Closing standard input comes first. If the process is still running, terminate follows
        // after 5 s and kill after 3 s more.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    // The port is cleared even when nothing was running, so port 0 means no server.
    m_port = 0;
}

QString SmtpTestServer::log()
{
    // Standard error is accumulated across calls, because reading it drains the channel.
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

int SmtpTestServer::messageCount() const
{
    return countFiles(m_dir.path(), u"msg-*.eml"_s);
}

QString SmtpTestServer::messagePath(int n) const
{
    return m_dir.filePath(u"msg-%1.eml"_s.arg(n));
}

QByteArray SmtpTestServer::message(int n) const
{
    return readAll(messagePath(n));
}

QJsonObject SmtpTestServer::envelope(int n) const
{
    return QJsonDocument::fromJson(readAll(m_dir.filePath(u"msg-%1.json"_s.arg(n)))).object();
}

int SmtpTestServer::connectionCount() const
{
    return countFiles(m_dir.path(), u"conn-*.raw"_s);
}

QByteArray SmtpTestServer::rawInput(int n) const
{
    return readAll(m_dir.filePath(u"conn-%1.raw"_s.arg(n)));
}

QHash<QString, double> SmtpTestServer::connectionTimes(int n) const
{
    QHash<QString, double> times;
    const QByteArray text = readAll(m_dir.filePath(u"conn-%1.times"_s.arg(n)));
    // Each line is expected as "NAME SECONDS". Lines of any other shape, including the empty one
    // after a trailing newline, are skipped.
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            times.insert(QString::fromLatin1(parts.at(0)), parts.at(1).toDouble());
    }
    return times;
}

QStringList SmtpTestServer::commands(int n) const
{
    const QString text = QString::fromUtf8(readAll(m_dir.filePath(u"conn-%1.log"_s.arg(n))));
    // Empty lines are dropped, so a trailing newline adds no entry.
    return text.split(u'\n', Qt::SkipEmptyParts);
}

QStringList SmtpTestServer::serverNames() const
{
    const QString text = QString::fromUtf8(readAll(m_dir.filePath(u"sni.log"_s)));
    return text.split(u'\n', Qt::SkipEmptyParts);
}

QJsonObject SmtpTestServer::parseMessage(const QString& emlPath, QString* error)
{
    QProcess p;
    p.start(python(), {scriptPath("parse_mail.py"), emlPath});
    // A timeout, a crash or a nonzero exit all give an empty object, with standard error put in
    // error when it is given.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = u"parse_mail.py failed: "_s + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    QJsonParseError jsonError;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &jsonError);
    // Invalid JSON also gives an empty object; the caller learns the reason only through error.
    if (doc.isNull() && error)
        *error = jsonError.errorString();
    return doc.object();
}
