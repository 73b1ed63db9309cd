// tavolin-admin list build, import and export, run as a user would, on the embedded database.
#include "components/wdef.h"
#include "db/bulkinsert.h"
#include "db/transaction.h"
#include "listimportcases.h"
#include "mail/csv.h"
#include "mail/mailstore.h"
#include "testdb.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Each test function runs the tavolin-admin binary as a child process against its own embedded
// database and then reads the lists back through mailstore to see what the run left behind.
class TestAdminList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void buildPrintsCountsAndSaves();
    void buildRefusesWhatWouldBeLost_data();
    void buildRefusesWhatWouldBeLost();
    void buildSplitsWhenAsked();
    void importsNothingWithBadLinesUnlessTold();
    void importTouchesOnlyItsOwnList_data();
    void importTouchesOnlyItsOwnList();
    void exportsListAndRegister();
    void importRefusesAFileOverTheLimit();

private:
    // The outcome of one tavolin-admin run. exitCode stays -1 when the process did not exit
    // normally, out holds standard output as lines with no trailing empty line, and err holds
    // standard error whole.
    struct Run
    {
        int exitCode = -1;
        QStringList out;
        QString err;
    };
    Run admin(QStringList args);
    void writeIni(int maxCount);
    QStringList members(const QString& list) const;

    // Created in init and reset in cleanup, so each test function starts with only the six
    // customers below and MaxCount=100.
    std::unique_ptr<TestDb> m_db;
};

void TestAdminList::init()
{
    // A fresh database per test function, so lists saved by one test never show up in another
    // test's listNames.
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    TDbEng& db = *m_db->engine();
    TDbTransaction tx(db);
    TBulkInsert cust(db, u"ASIAKAS"_s);
    // Fields go in by position: the email is the sixteenth value and perm, the permission, is the
    // last.
    auto add = [&cust](int no, const char* group, const QString& email, const QVariant& perm) {
        cust.Add({PadAsNo(QString::number(no)), QString::fromLatin1(group), u"Asiakas %1"_s.arg(no),
                  u"00100"_s, QString(), QString(), QString(), QString(), QString(),
                  PadAsNo(QString()), QString(), QString(), QVariant(), QVariant(), QString(),
                  email, QVariant(), QVariant(), perm});
    };
    // buildPrintsCountsAndSaves expects customer 1 (permission 1) and customers 2 and 3 (null) to
    // be kept. It expects customer 4 (permission 2) to be counted as "no permission" and customer
    // 5 as "no address". Customer 6 lies outside group A but is in every unfiltered build, which
    // makes four addresses.
    add(1, "A", u"a1@x.fi"_s, 1);
    add(2, "A", u"a2@x.fi"_s, QVariant());
    add(3, "A", u"a3@x.fi"_s, QVariant());
    add(4, "A", u"a4@x.fi"_s, 2);
    add(5, "A", QString(), QVariant());
    add(6, "B", u"b6@x.fi"_s, QVariant());
    // Flush comes before Commit so the added rows are part of the committed transaction.
    cust.Flush();
    tx.Commit();
    // 100 is above every list made here, so nothing splits unless a test lowers it, as
    // buildSplitsWhenAsked does.
    writeIni(100);
}

void TestAdminList::cleanup()
{
    m_db.reset();
}

TestAdminList::Run TestAdminList::admin(QStringList args)
{
    // --home points the tool at programDir, where writeIni put Rimelko.ini naming this test's
    // database.
    args << u"--home"_s << m_db->programDir();
    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"), args);
    if (!p.waitForStarted())
        qFatal("tavolin-admin did not start");
    // Closing stdin means the child sees end of input at once instead of waiting for it.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Chopping the final newline keeps split from adding an empty last line. Empty output becomes
    // an empty list rather than {""}.
    if (out.endsWith(u'\n'))
        out.chop(1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            out.isEmpty() ? QStringList() : out.split(u'\n'),
            QString::fromUtf8(p.readAllStandardError())};
}

void TestAdminList::writeIni(int maxCount)
{
    const FamilySettings& s = m_db->settings();
    // Alias and ServerName come from the test database's settings, so the tool opens the same
    // database; MaxCount is the only value tests vary.
    const QString ini =
        u"[DataBase]\r\nAlias=%1\r\nEngine=COM\r\nServerName=%2\r\n[Internet]\r\nMaxCount=%3\r\n"_s
            .arg(s.alias, s.serverName, QString::number(maxCount));
    QFile f(m_db->programDir() + u"Rimelko.ini"_s);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini.toUtf8());
}

QStringList TestAdminList::members(const QString& list) const
{
    QStringList out;
    // 1000 is above any list here. Each member becomes "address|name", so a comparison checks both
    // fields, in the order listMembers returns them.
    for (const MailListMember& m : mailstore::listMembers(m_db->engine(), list, 1000))
        out << m.address + u'|' + m.name;
    return out;
}

void TestAdminList::buildPrintsCountsAndSaves()
{
    const Run r = admin({u"list"_s, u"build"_s, u"Ryhmä A"_s, u"--group"_s, u"A"_s});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Worked numbers: customers 1–5 match group A, which is 5. Customer 4 drops for permission and
    // customer 5 for address, leaving 3 saved.
    QCOMPARE(r.out.value(0), u"matched 5 customers: 3 addresses; left out: 1 no permission, "
                             "1 no address, 0 bad address, 0 repeated"_s);
    QCOMPARE(members(u"Ryhmä A"_s),
             (QStringList{u"a1@x.fi|Asiakas 1"_s, u"a2@x.fi|Asiakas 2"_s, u"a3@x.fi|Asiakas 3"_s}));
}

void TestAdminList::buildRefusesWhatWouldBeLost_data()
{
    // Every row is a build that must fail with nothing changed. Exit code 2 comes from bad
    // arguments; 1 comes from refusals found while running, such as an existing name without
    // --replace or a group with no customers.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("list exists") << QStringList{u"Vanha"_s} << 1 << u"--replace"_s;
    QTest::newRow("both visit filters")
        << QStringList{u"X"_s, u"--visited-weeks"_s, u"2"_s, u"--not-visited-weeks"_s, u"3"_s} << 2
        << u"exclude each other"_s;
    QTest::newRow("class without content")
        << QStringList{u"X"_s, u"--class"_s, u"K"_s} << 2 << u"CLASS:CONTENT"_s;
    QTest::newRow("month 13") << QStringList{u"X"_s, u"--birthday-month"_s, u"13"_s} << 2
                              << u"1-12"_s;
    // 36 characters, one more than the 35 the error message names.
    QTest::newRow("name too long") << QStringList{QString(36, u'n')} << 2 << u"35"_s;
    QTest::newRow("no addresses") << QStringList{u"X"_s, u"--group"_s, u"Q"_s} << 1
                                  << u"nothing saved"_s;
}

void TestAdminList::buildRefusesWhatWouldBeLost()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // "Vanha" exists before each row, so the checks below prove a refused build neither touched it
    // nor added a list.
    mailstore::saveList(m_db->engine(), u"Vanha"_s, {{u"V"_s, u"vanha@x.fi"_s}});
    const Run r = admin(QStringList{u"list"_s, u"build"_s} + args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(error), qPrintable(r.err));
    QCOMPARE(members(u"Vanha"_s), QStringList{u"vanha@x.fi|V"_s});
    QCOMPARE(mailstore::listNames(m_db->engine()), QStringList{u"Vanha"_s});
}

void TestAdminList::buildSplitsWhenAsked()
{
    // With MaxCount 2 the unfiltered build finds 4 addresses (customers 1, 2, 3 and 6). It must
    // refuse without --split and save nothing.
    writeIni(2);
    Run r = admin({u"list"_s, u"build"_s, u"Kaikki"_s});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(u"--split"_s), qPrintable(r.err));
    QVERIFY(mailstore::listNames(m_db->engine()).isEmpty());

    r = admin({u"list"_s, u"build"_s, u"Kaikki"_s, u"--split"_s});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // With --split the 4 addresses become two parts of 2, named with " 1" and " 2" appended.
    QCOMPARE(mailstore::listNames(m_db->engine()), (QStringList{u"Kaikki 1"_s, u"Kaikki 2"_s}));
    QCOMPARE(members(u"Kaikki 1"_s).size() + members(u"Kaikki 2"_s).size(), 4);
    QCOMPARE(members(u"Kaikki 1"_s).size(), 2);
}

void TestAdminList::importsNothingWithBadLinesUnlessTold()
{
    mailstore::saveList(m_db->engine(), u"Jäsenet"_s, {{u"Vanha"_s, u"vanha@x.fi"_s}});
    const QString path = m_db->programDir() + u"tuonti.csv"_s;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("S\xC3\xA4hk\xC3\xB6posti;Nimi\r\nuusi@x.fi;Uusi\r\nei-osoite;A\r\nuusi@x.fi;B\r\n"
            "j\xC3\xB6rg@x.fi;C\r\n");
    f.close();
    Run r = admin({u"list"_s, u"import"_s, u"Jäsenet"_s, path});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(u"line 3: ei-osoite: it holds no address"_s), qPrintable(r.err));
    QVERIFY2(r.err.contains(u"line 4: uusi@x.fi: repeated (first on line 2)"_s), qPrintable(r.err));
    QVERIFY2(r.err.contains(u"line 5: jörg@x.fi: it holds a character outside ASCII"_s),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(u"3 bad lines; nothing imported"_s), qPrintable(r.err));
    // Any bad line stops the whole import, so the old member is still the only one.
    QCOMPARE(members(u"Jäsenet"_s), QStringList{u"vanha@x.fi|Vanha"_s});

    r = admin({u"list"_s, u"import"_s, u"Jäsenet"_s, path, u"--skip-bad"_s});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // --skip-bad adds the one good line to the existing members instead of replacing them.
    QCOMPARE(members(u"Jäsenet"_s), (QStringList{u"uusi@x.fi|Uusi"_s, u"vanha@x.fi|Vanha"_s}));

    r = admin({u"list"_s, u"import"_s, u"Jäsenet"_s, path, u"--skip-bad"_s, u"--replace"_s});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // --replace drops the old members, leaving only the imported line.
    QCOMPARE(members(u"Jäsenet"_s), QStringList{u"uusi@x.fi|Uusi"_s});
}

void TestAdminList::importTouchesOnlyItsOwnList_data()
{
    // Rows come from addListImportCases and fill the replace, maxCount, partThere and expected
    // columns fetched below.
    addListImportCases();
}

// Another list keeps every member whatever the import does to its own; a list over MaxCount goes
// into parts as the builder saves them, never over a list that is there.
void TestAdminList::importTouchesOnlyItsOwnList()
{
    QFETCH(bool, replace);
    QFETCH(int, maxCount);
    QFETCH(bool, partThere);
    QFETCH(QStringList, expected);
    writeIni(maxCount);
    TDbEng* db = m_db->engine();
    mailstore::saveList(db, u"Lista"_s, {{u"Vanha"_s, u"vanha@x.fi"_s}});
    mailstore::saveList(
        db, u"Toinen"_s,
        {{u"T1"_s, u"t1@x.fi"_s}, {u"T2"_s, u"t2@x.fi"_s}, {u"T3"_s, u"t3@x.fi"_s}});
    // "Lista 2" is the name a second part of "Lista" would take. When it exists the import must
    // refuse with exit code 1.
    if (partThere)
        mailstore::saveList(db, u"Lista 2"_s, {{u"X"_s, u"x@x.fi"_s}});
    const QString path = m_db->programDir() + u"tuonti.csv"_s;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The header here is in English, while the other import test uses a Finnish one, so both
    // header spellings are read.
    f.write("email;name\r\na@x.fi;A\r\nb@x.fi;B\r\nc@x.fi;C\r\n");
    f.close();
    QStringList args = {u"list"_s, u"import"_s, u"Lista"_s, path};
    if (replace)
        args << u"--replace"_s;
    const Run r = admin(args);
    QVERIFY2(r.exitCode == (partThere ? 1 : 0), qPrintable(r.err));
    if (partThere)
        QVERIFY2(r.err.contains(u"Lista 2; nothing imported"_s), qPrintable(r.err));
    QStringList lists;
    // Every list is flattened to "name=addr,addr", so one comparison covers all lists in listNames
    // order.
    for (const QString& name : mailstore::listNames(db)) {
        QStringList addresses;
        for (const MailListMember& m : mailstore::listMembers(db, name, 1000))
            addresses << m.address;
        lists << name + u'=' + addresses.join(u',');
    }
    QCOMPARE(lists, expected);
}

void TestAdminList::exportsListAndRegister()
{
    // A name holding a semicolon and quotes checks CSV quoting. The field gets wrapped in quotes
    // and each inner quote is doubled.
    mailstore::saveList(m_db->engine(), u"L"_s, {{u"Pää; \"P\""_s, u"p@x.fi"_s}});
    const QString listPath = m_db->programDir() + u"lista.csv"_s;
    Run r = admin({u"list"_s, u"export"_s, u"L"_s, listPath});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QFile lf(listPath);
    QVERIFY(lf.open(QIODevice::ReadOnly));
    const QByteArray bytes = lf.readAll();
    // The export starts with a UTF-8 byte order mark, which the comparison below skips with
    // mid(3).
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(QString::fromUtf8(bytes.mid(3)),
             u"Sähköposti;Nimi\r\np@x.fi;\"Pää; \"\"P\"\"\"\r\n"_s);

    const QString custPath = m_db->programDir() + u"asiakkaat.csv"_s;
    r = admin({u"customers"_s, u"export"_s, custPath});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // 6 rows means every customer from init, including the one with no address and the one in
    // group B.
    QCOMPARE(r.out.value(0), u"exported 6 rows to %1"_s.arg(custPath));
    QFile cf(custPath);
    QVERIFY(cf.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(cf.readAll().mid(3)).split(u"\r\n"_s);
    QVERIFY(lines.first().startsWith(u"AsNo;AsRyhma;AsNimi;PostiNo;"_s));
    QCOMPARE(lines.at(1).left(12), u"1;A;Asiakas "_s);
}

void TestAdminList::importRefusesAFileOverTheLimit()
{
    const QString path = m_db->programDir() + u"iso.csv"_s;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("email;name\r\nhyva@x.fi;H\r\n");
    // The first lines stay valid, so the refusal rests on file size alone.
    QVERIFY(f.resize(listcsv::MaxImportBytes + 1));
    f.close();
    const Run r = admin({u"list"_s, u"import"_s, u"Iso"_s, path});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(u"%1 is larger than 20 MB; nothing imported"_s.arg(path)),
             qPrintable(r.err));
    // Nothing is saved, not even an empty list named "Iso".
    QVERIFY(members(u"Iso"_s).isEmpty());
}

QTEST_GUILESS_MAIN(TestAdminList)
#include "tst_admin_list.moc"
