// Sends (a) one message with a 10 MB attachment and (b) one message to 500 recipients to a
// local sink, with this client and with Python's smtplib (the same bytes), alternating, and
// prints the medians:
//   smtp 10MB: ours <ms> ms, smtplib <ms> ms, ratio <x>
//   smtp 500 rcpt: ours <ms> ms, smtplib <ms> ms, ratio <x>
//   smtp 10MB tls: ours <ms> ms, smtplib <ms> ms, ratio <x>             (STARTTLS both)
//   smtp 500 rcpt pipelined: ours <ms> ms, smtplib <ms> ms, ratio <x>, ours unpipelined <ms> ms
// and, for information, the 10 MB case with a receiver on OnDisplay (as the e-mail window has).
//
// Then the e-mail window's own path: a 5 MB .jpg (a type the log page shows in full) sent with
// the Send button of the real window, offscreen, with its log page attached, against the same
// send from a second window whose log page is detached from the run; with a 1 ms timer ticking
// during the send, the longest gap between two ticks is the longest the window could not answer.
// For information also the send run alone, without a window:
//   smtp 5MB jpg via log page: <ms> ms, longest stall <ms> ms
//   smtp 5MB jpg without log page: <ms> ms, longest stall <ms> ms, ratio <x>
//   smtp 5MB jpg, send run alone: <ms> ms, longest stall <ms> ms
//
//   bench_smtp [runs]     (default 7)
#include "mail/logpage.h"
#include "mail/mailsendrun.h"
#include "mail/mailsettings.h"
#include "mail/mailstore.h"
#include "mail/mcemail.h"
#include "mail/templatespage.h"
#include "smtp/smtpcli.h"
#include "smtptestserver.h"
#include "stallwatch.h"
#include "testdb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

class Peer
{
public:
    bool start(const QString& program, const QStringList& args)
    {
        m_process.setProgram(program);
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        return m_process.waitForStarted(10000);
    }
    QByteArray line()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000))
                return {};
        }
        return m_process.readLine().trimmed();
    }
    void write(const QByteArray& text) { m_process.write(text); }
    ~Peer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

struct Case
{
    QString name;
    QStringList rcpts;
    QStringList files;
};

// One Open, Mail, Quit; the milliseconds it took, or -1 on failure.
double sendOurs(TSmtpCli& cli, quint16 port, const Case& c)
{
    cli.setHost(u"127.0.0.1"_s);
    cli.setPort(QString::number(port));
    cli.setRcptName(c.rcpts);
    cli.setEmailFiles(c.files);
    QEventLoop loop;
    bool ok = true;
    auto conn =
        QObject::connect(&cli, &TSmtpCli::OnRequestDone, &loop, [&](TSmtpRequest rq, quint16 e) {
            if (e != 0 && rq != smtpQuit)
                ok = false;
            if (rq == smtpOpen)
                cli.Mail();
            else if (rq == smtpMail)
                cli.Quit();
            else
                loop.quit();
        });
    QElapsedTimer timer;
    timer.start();
    cli.Open();
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(conn);
    return ok ? ms : -1;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

struct Timing
{
    double ms = -1;
    double stallMs = 0;
};

// Waits for the run's end; false when it failed or took longer than a minute.
bool waitForRun(TMailSendRun* run)
{
    QEventLoop loop;
    bool accepted = false;
    auto done = QObject::connect(run, &TMailSendRun::finished, &loop, [&](bool all) {
        accepted = all;
        loop.quit();
    });
    auto failed = QObject::connect(run, &TMailSendRun::failed, &loop, [&] { loop.quit(); });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(done);
    QObject::disconnect(failed);
    return accepted;
}

// The send run alone: the run keeps its log lines, nobody shows them.
Timing sendWithoutLogPage(TDbEng* db, const MailSendValues& values, const QString& logDir)
{
    TMailSendRun run(db);
    run.setLogDir(logDir);
    StallWatch watch;
    QElapsedTimer timer;
    watch.start();
    timer.start();
    if (!run.Start(values))
        return {};
    const bool ok = waitForRun(&run);
    Timing t{double(timer.nsecsElapsed()) / 1e6, watch.stop()};
    if (!ok)
        t.ms = -1;
    return t;
}

// The e-mail window's Send button, until the run is over and its log page shows every line.
Timing sendFromWindow(TMdiCEMail* window)
{
    window->findChild<QLineEdit*>(u"EdtEMail"_s)->setText(u"Kuvaliite"_s);
    window->templatesPage()->EdtEMailExit();
    auto* send = window->findChild<QPushButton*>(u"BBtnSend"_s);
    if (!send->isEnabled())
        return {};
    StallWatch watch;
    QElapsedTimer timer;
    watch.start();
    timer.start();
    send->click();
    const bool ok = waitForRun(window->sendRun());
    while (!window->logPage()->logShown())
        QCoreApplication::processEvents();
    Timing t{double(timer.nsecsElapsed()) / 1e6, watch.stop()};
    if (!ok)
        t.ms = -1;
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, atoi(argv[1])) : 7;
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString sinkProgram = binDir + u"/bench_smtp_sink"_s;
    const QString script = QStringLiteral(BENCH_SOURCE_DIR "/smtplib_send.py");

    QTemporaryDir dir;
    QByteArray big(qsizetype(10) * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (qsizetype i = 0; i < big.size(); i += 4) {
        const quint32 r = gen.generate();
        memcpy(big.data() + i, &r, 4);
    }
    const QString bigFile = dir.filePath(u"liite.bin"_s);
    {
        QFile f(bigFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(big) != big.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(bigFile));
            return 1;
        }
    }
    QStringList many;
    for (int i = 0; i < 500; ++i)
        many << u"jasen%1@example.fi"_s.arg(i, 3, 10, QChar(u'0'));
    const QList<Case> cases = {
        {u"10MB"_s, {u"vastaanottaja@example.fi"_s}, {bigFile}},
        {u"500 rcpt"_s, many, {}},
    };

    TSmtpCli cli;
    cli.setSignOn(u"Rimelko"_s);
    cli.setHdrPriority(smtpPriorityNormal);
    const QString from = u"\"Kuntosali\" <info@example.fi>"_s;
    cli.setFromName(from);
    cli.setHdrFrom(from);
    cli.setHdrReplyTo(u"info@example.fi"_s);
    cli.setHdrReturnPath(from);
    cli.setHdrTo(u"\"Jasenet\" <info@example.fi>"_s);
    cli.setHdrSubject(u"Tiedote"_s);
    cli.setMailMessage({u"Hei,"_s, QString(), u"tervetuloa kuntosalille."_s});

    // The bytes for smtplib: one message of each case as a saving sink received it.
    const QString saveDir = dir.filePath(u"saved"_s);
    QDir().mkpath(saveDir);
    {
        Peer saver;
        if (!saver.start(sinkProgram, {u"--save"_s, saveDir})) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(sinkProgram));
            return 1;
        }
        const quint16 port = quint16(saver.line().mid(5).toUInt());
        for (const Case& c : cases) {
            if (sendOurs(cli, port, c) < 0) {
                std::fprintf(stderr, "capture send failed: %s\n", qPrintable(cli.LastResponse()));
                return 1;
            }
        }
    }

    Peer sink;
    if (!sink.start(sinkProgram, {}))
        return 1;
    const quint16 port = quint16(sink.line().mid(5).toUInt());
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases.at(i);
        Peer python;
        const QString base = saveDir + u"/msg-%1"_s.arg(i + 1);
        if (!python.start(u"/usr/bin/python3"_s,
                          {script, QString::number(port), base + u".eml"_s, base + u".env"_s}))
            return 1;
        QList<double> ours;
        QList<double> theirs;
        for (int r = 0; r < runs; ++r) {
            const double a = sendOurs(cli, port, c);
            python.write("go\n");
            const double b = python.line().toDouble();
            if (a < 0 || b <= 0) {
                std::fprintf(stderr, "run failed: %s\n", qPrintable(cli.LastResponse()));
                return 1;
            }
            ours << a;
            theirs << b;
        }
        const double mo = median(ours);
        const double mt = median(theirs);
        std::printf("smtp %s: ours %.1f ms, smtplib %.1f ms, ratio %.2f\n", qPrintable(c.name), mo,
                    mt, mt > 0 ? mo / mt : 0.0);
        std::fflush(stdout);
    }

    // The same over STARTTLS: the sink offers it with a throwaway certificate, and PIPELINING
    // (the second sink does not, for the unpipelined figure).
    {
        const QString certDir = dir.filePath(u"certs"_s);
        QDir().mkpath(certDir);
        QString error;
        if (!SmtpTestServer::makeCertificates(certDir, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const QString ca = certDir + u"/ca.pem"_s;
        const QStringList tlsArgs = {u"--tls"_s, certDir + u"/server.pem"_s,
                                     certDir + u"/server.key"_s};
        Peer tlsSink;
        Peer plainPipeSink;
        if (!tlsSink.start(sinkProgram, tlsArgs) ||
            !plainPipeSink.start(sinkProgram, tlsArgs + QStringList{u"--no-pipelining"_s}))
            return 1;
        const quint16 tlsPort = quint16(tlsSink.line().mid(5).toUInt());
        const quint16 noPipePort = quint16(plainPipeSink.line().mid(5).toUInt());
        cli.setSecurity(smtpSecurityStartTls);
        cli.setCaFile(ca);
        for (int i = 0; i < cases.size(); ++i) {
            const Case& c = cases.at(i);
            Peer python;
            const QString base = saveDir + u"/msg-%1"_s.arg(i + 1);
            if (!python.start(u"/usr/bin/python3"_s, {script, QString::number(tlsPort),
                                                      base + u".eml"_s, base + u".env"_s, ca}))
                return 1;
            QList<double> ours;
            QList<double> unpiped;
            QList<double> theirs;
            for (int r = 0; r < runs; ++r) {
                const double a = sendOurs(cli, tlsPort, c);
                const double u = i == 1 ? sendOurs(cli, noPipePort, c) : 1;
                python.write("go\n");
                const double b = python.line().toDouble();
                if (a < 0 || u < 0 || b <= 0) {
                    std::fprintf(stderr, "tls run failed: %s\n", qPrintable(cli.LastResponse()));
                    return 1;
                }
                ours << a;
                unpiped << u;
                theirs << b;
            }
            const double mo = median(ours);
            const double mt = median(theirs);
            if (i == 0)
                std::printf("smtp 10MB tls: ours %.1f ms, smtplib %.1f ms, ratio %.2f\n", mo, mt,
                            mt > 0 ? mo / mt : 0.0);
            else
                std::printf("smtp 500 rcpt pipelined: ours %.1f ms, smtplib %.1f ms, ratio %.2f, "
                            "ours unpipelined %.1f ms\n",
                            mo, mt, mt > 0 ? mo / mt : 0.0, median(unpiped));
            std::fflush(stdout);
        }
        cli.setSecurity(smtpSecurityNone);
        cli.setCaFile(QString());
    }

    // The e-mail window's log receives every line; what that costs the client itself.
    qsizetype lines = 0;
    QObject::connect(&cli, &TSmtpCli::OnDisplay, &cli, [&lines](const QString&) { ++lines; });
    QList<double> shown;
    for (int r = 0; r < runs; ++r)
        shown << sendOurs(cli, port, cases.first());
    std::printf("smtp 10MB, every line to OnDisplay: ours %.1f ms (%lld lines per message)\n",
                median(shown), static_cast<long long>(lines / runs));
    std::fflush(stdout);

    // --- The e-mail window's path
    TestDb db;
    if (!db.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.error()));
        return 1;
    }
    const QString jpg = dir.filePath(u"kuva.jpg"_s);
    {
        QByteArray picture = big.left(qsizetype(5) * 1024 * 1024);
        picture.replace(0, 4, QByteArray::fromHex("ffd8ffe0"));
        QFile f(jpg);
        if (!f.open(QIODevice::WriteOnly) || f.write(picture) != picture.size())
            return 1;
    }
    const QString logDir = dir.filePath(u"logs/"_s);
    QDir().mkpath(logDir);
    mailstore::saveList(db.engine(), u"Jasenet"_s, {{u"Jäsen"_s, u"jasen@example.fi"_s}});
    const MailTemplate tmpl{u"Kuvaliite"_s, u"Tiedote"_s, jpg, u"Hei,\r\n\r\nkuva liitteenä."_s};
    mailstore::SaveTemplate(db.engine(), tmpl, {u"Jasenet"_s});
    const QString server = u"127.0.0.1:%1"_s.arg(port);
    MailSettings settings;
    settings.reply = u"info@example.fi"_s;
    settings.smtpServer = server;
    settings.fromName = u"Kuntosali"_s;
    settings.toName = u"Jasenet"_s;
    const MailSendValues values = MailSendValues::of(tmpl, settings);

    db.settings().logDir = logDir;
    QMdiArea area;
    area.resize(1000, 700);
    area.show();
    TMdiCEMail* windows[2];
    for (TMdiCEMail*& window : windows) {
        window = new TMdiCEMail(db.context());
        window->showInArea(&area);
        window->findChild<QLineEdit*>(u"EdtSMTP"_s)->setText(server);
        window->findChild<QLineEdit*>(u"EdtReplyAddr"_s)->setText(settings.reply);
        window->findChild<QLineEdit*>(u"EdtFromName"_s)->setText(settings.fromName);
        window->findChild<QLineEdit*>(u"EdtToName"_s)->setText(settings.toName);
    }
    TMdiCEMail* withPage = windows[0];
    TMdiCEMail* withoutPage = windows[1];
    QObject::disconnect(withoutPage->sendRun(), &TMailSendRun::logLineAdded, withoutPage->logPage(),
                        nullptr);
    QObject::disconnect(withoutPage->sendRun(), &TMailSendRun::logCleared, withoutPage->logPage(),
                        nullptr);
    QCoreApplication::processEvents();

    struct Series
    {
        QList<double> ms;
        double stallMs = 0;
        void add(const Timing& t)
        {
            ms << t.ms;
            stallMs = qMax(stallMs, t.stallMs);
        }
    };
    Series viaPage;
    Series noPage;
    Series runAlone;
    for (int r = 0; r < runs; ++r) {
        const Timing a = sendFromWindow(withPage);
        const Timing b = sendFromWindow(withoutPage);
        const Timing c = sendWithoutLogPage(db.engine(), values, logDir);
        if (a.ms < 0 || b.ms < 0 || c.ms < 0) {
            std::fprintf(stderr, "5MB jpg run failed: %s\n",
                         qPrintable(withPage->sendRun()->LogLines().join(u'\n')));
            return 1;
        }
        viaPage.add(a);
        noPage.add(b);
        runAlone.add(c);
    }
    const double mv = median(viaPage.ms);
    const double mn = median(noPage.ms);
    std::printf("smtp 5MB jpg via log page: %.1f ms, longest stall %.1f ms\n", mv, viaPage.stallMs);
    std::printf("smtp 5MB jpg without log page: %.1f ms, longest stall %.1f ms, ratio %.2f\n", mn,
                noPage.stallMs, mn > 0 ? mv / mn : 0.0);
    std::printf("smtp 5MB jpg, send run alone: %.1f ms, longest stall %.1f ms\n",
                median(runAlone.ms), runAlone.stallMs);
    return 0;
}
