// Address lists to and from spreadsheet files, and the register export, on both engines.
#include "components/cp1252.h"
#include "components/wdef.h"
#include "db/bulkinsert.h"
#include "db/transaction.h"
#include "mail/csv.h"
#include "testdb.h"

#include <QBuffer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestListCsv : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roundTripKeepsEveryCharacter();
    void writtenRecordReadsBack_data();
    void writtenRecordReadsBack();
    void readsWhatSpreadsheetsWrite_data();
    void readsWhatSpreadsheetsWrite();
    void reportsBadLinesByNumberAndReason();
    void refusedAddress_data();
    void refusedAddress();
    void unreadableFiles_data();
    void unreadableFiles();
    void exportsTheRegister();

private:
    QList<MailListMember> members(const QString& list) const
    {
        return mailstore::listMembers(m_db->engine(), list, 1000);
    }
    std::unique_ptr<TestDb> m_db;
};

void TestListCsv::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
}

void TestListCsv::cleanup()
{
    m_db.reset();
}

void TestListCsv::roundTripKeepsEveryCharacter()
{
    TDbEng* db = m_db->engine();
    const QList<MailListMember> in = {
        {u"Åke Öhman"_s, u"ake@x.fi"_s},   {u"Pää \"Pomo\" Ärrälä"_s, u"paa@x.fi"_s},
        {u"Virta; Oy"_s, u"virta@x.fi"_s}, {u"Rivi\r\nKaksi"_s, u"rivi@x.fi"_s},
        {QString(), u"tyhja@x.fi"_s},
    };
    mailstore::saveList(db, u"Lähtö"_s, in);
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    QCOMPARE(listcsv::exportList(db, u"Lähtö"_s, &file), 5);
    const QByteArray bytes = file.data();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.contains("\"Pää \"\"Pomo\"\" Ärrälä\""_ba));
    QVERIFY(bytes.contains("\"Virta; Oy\""_ba));

    const listcsv::Import im = listcsv::read(db, u"Paluu"_s, bytes, false);
    QVERIFY2(im.error.isEmpty(), qPrintable(im.error));
    QVERIFY2(im.bad.isEmpty(), qPrintable(listcsv::report(im.bad).join(u'\n')));
    listcsv::store(db, u"Paluu"_s, im.members, false);
    const QList<MailListMember> back = members(u"Paluu"_s);
    const QList<MailListMember> sent = members(u"Lähtö"_s);
    QCOMPARE(back.size(), 5);
    for (int i = 0; i < back.size(); ++i) {
        QCOMPARE(back.at(i).address, sent.at(i).address);
        QCOMPARE(back.at(i).name, sent.at(i).name);
    }
}

void TestListCsv::writtenRecordReadsBack_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("plain") << QStringList{u"a@x.fi"_s, u"Aino"_s};
    QTest::newRow("separators, quotes and line breaks")
        << QStringList{u"a;b,c"_s, u"\"Pomo\""_s, u"Rivi\r\nKaksi\rKolme\nNeljä"_s};
    QTest::newRow("blanks at the ends") << QStringList{u" a "_s, u"b "_s};
    QTest::newRow("quote inside an unquoted field") << QStringList{u"a\"b"_s, u"x"_s};
    QTest::newRow("empty fields") << QStringList{QString(), QString()};
    QTest::newRow("one empty field") << QStringList{QString()};
    QTest::newRow("zero-width no-break space first") << QStringList{u"\uFEFFa@x.fi"_s, u"\uFEFF"_s};
}

void TestListCsv::writtenRecordReadsBack()
{
    QFETCH(QStringList, fields);
    QList<csv::Record> records;
    QString error;
    QVERIFY2(csv::parse(csv::decode(csv::bom() + csv::line(fields) + csv::line({u"next"_s})),
                        &records, &error),
             qPrintable(error));
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.first().fields, fields);
    QCOMPARE(records.last().fields, QStringList{u"next"_s});
}

void TestListCsv::readsWhatSpreadsheetsWrite_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-8 with BOM, semicolons")
        << "\xEF\xBB\xBFS\xC3\xA4hk\xC3\xB6posti;Nimi\r\nake@x.fi;\xC3\x85ke \xC3\x96hman\r\n"_ba;
    QTest::newRow("UTF-8 without BOM, header in capitals")
        << "S\xC3\x84HK\xC3\x96POSTI;NIMI\nake@x.fi;\xC3\x85ke \xC3\x96hman\n"_ba;
    QTest::newRow("Windows-1252") << cp1252::encode(u"Sähköposti;Nimi\r\nake@x.fi;Åke Öhman\r\n"_s);
    QTest::newRow("commas, English headers, columns swapped")
        << "Name,Email\r\n\"\xC3\x85ke \xC3\x96hman\",ake@x.fi\r\n"_ba;
    QTest::newRow("no line end at the end, empty lines")
        << "email;name\r\n\r\nake@x.fi;\xC3\x85ke \xC3\x96hman"_ba;
}

void TestListCsv::readsWhatSpreadsheetsWrite()
{
    QFETCH(QByteArray, bytes);
    const listcsv::Import im = listcsv::read(m_db->engine(), u"L"_s, bytes, false);
    QVERIFY2(im.error.isEmpty(), qPrintable(im.error));
    QVERIFY(im.bad.isEmpty());
    QCOMPARE(im.members.size(), 1);
    QCOMPARE(im.members.first().address, u"ake@x.fi"_s);
    QCOMPARE(im.members.first().name, u"Åke Öhman"_s);
}

void TestListCsv::reportsBadLinesByNumberAndReason()
{
    TDbEng* db = m_db->engine();
    mailstore::saveList(db, u"Jäsenet"_s, {{u"Vanha"_s, u"vanha@x.fi"_s}});
    const QByteArray bytes = "Sähköposti;Nimi\r\n"
                             "uusi@x.fi;Uusi\r\n"
                             "ilman-at.fi;Ei at\r\n"
                             "\"monella\r\nrivillä\";x\r\n" // lines 4-5
                             "UUSI@x.fi;Toinen kerta\r\n"
                             "VANHA@x.fi;Jo listalla\r\n"
                             "hyva@x.fi;Hyvä\r\n"_ba;
    const listcsv::Import im = listcsv::read(db, u"Jäsenet"_s, bytes, false);
    QVERIFY(im.error.isEmpty());
    QCOMPARE(listcsv::report(im.bad),
             (QStringList{
                 u"line 3: ilman-at.fi: it holds no address"_s,
                 u"line 4: monella\\x0d\\x0arivillä: it holds a line break"_s,
                 u"line 6: UUSI@x.fi: repeated (first on line 2)"_s,
                 u"line 7: VANHA@x.fi: already in the list"_s,
             }));
    QCOMPARE(im.members.size(), 2);
    // "Nothing": the list stays as it was.
    QCOMPARE(members(u"Jäsenet"_s).size(), 1);
    // "The rest": appended.
    listcsv::store(db, u"Jäsenet"_s, im.members, false);
    QCOMPARE(members(u"Jäsenet"_s).size(), 3);
    // Replacing: addresses of the old list are not repeats.
    const listcsv::Import again = listcsv::read(db, u"Jäsenet"_s, "email\nvanha@x.fi\n"_ba, true);
    QVERIFY(again.bad.isEmpty());
    listcsv::store(db, u"Jäsenet"_s, again.members, true);
    QCOMPARE(members(u"Jäsenet"_s).size(), 1);
}

void TestListCsv::refusedAddress_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("reason");
    QTest::newRow("angle brackets around a blank")
        << u"<a b@x.fi>"_s << u"it holds a blank or starts with a quote"_s;
    QTest::newRow("quoted local part")
        << u"Nimi <'a'@x.fi>"_s << u"it holds a blank or starts with a quote"_s;
    QTest::newRow("bracket inside") << u"<a<b@x.fi>"_s << u"it holds \"<\" or \">\""_s;
}

// A bad address is a bad line with its reason; a member is only an address that reads back
// as itself when the list is sent.
void TestListCsv::refusedAddress()
{
    QFETCH(QString, cell);
    QFETCH(QString, reason);
    const QByteArray bytes = csv::line({u"email"_s}) + csv::line({cell}) + "ok@x.fi\r\n";
    const listcsv::Import im = listcsv::read(m_db->engine(), u"L"_s, bytes, false);
    QVERIFY2(im.error.isEmpty(), qPrintable(im.error));
    QCOMPARE(im.members.size(), 1);
    QCOMPARE(im.members.first().address, u"ok@x.fi"_s);
    QCOMPARE(im.bad.size(), 1);
    QCOMPARE(im.bad.first().line, 2);
    QCOMPARE(im.bad.first().reason, reason);
}

void TestListCsv::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QByteArray() << u"empty"_s;
    QTest::newRow("no header") << "a@x.fi;A\r\n"_ba << u"line 1: the header"_s;
    QTest::newRow("quote left open") << "email;name\r\nb@x.fi;\"B\r\nc@x.fi;C\r\n"_ba
                                     << u"line 2: a quoted field is not closed"_s;
}

void TestListCsv::unreadableFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const listcsv::Import im = listcsv::read(m_db->engine(), u"L"_s, bytes, false);
    QVERIFY2(im.error.startsWith(error) || im.error.contains(error), qPrintable(im.error));
    QVERIFY(im.members.isEmpty());
}

void TestListCsv::exportsTheRegister()
{
    TDbEng& db = *m_db->engine();
    {
        TDbTransaction tx(db);
        TBulkInsert cust(db, u"ASIAKAS"_s);
        cust.Add({PadAsNo(u"12"_s), u"A"_s, u"Äijä; \"Oy\""_s, u"00100"_s, u"Helsinki"_s, QString(),
                  QString(), QString(), QString(), PadAsNo(QString()), QString(), QString(),
                  QDate(1980, 1, 31), QVariant(), QString(), u"a@x.fi"_s, 10.5, QVariant(), 2});
        cust.Flush();
        tx.Commit();
    }
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    QCOMPARE(listcsv::exportCustomers(&db, &file), 1);
    QList<csv::Record> rows;
    QString error;
    QVERIFY(csv::parse(csv::decode(file.data()), &rows, &error));
    QCOMPARE(rows.size(), 2);
    const QStringList& h = rows.at(0).fields;
    QCOMPARE(h.size(), 19);
    QCOMPARE(h.first(), u"AsNo"_s);
    QCOMPARE(h.last(), u"SaakoMarkkinoida"_s);
    const QStringList& r = rows.at(1).fields;
    QCOMPARE(r.at(h.indexOf(u"AsNo"_s)), u"12"_s);
    QCOMPARE(r.at(h.indexOf(u"AsNimi"_s)), u"Äijä; \"Oy\""_s);
    QCOMPARE(r.at(h.indexOf(u"SyntymaAika"_s)), u"1980-01-31"_s);
    QCOMPARE(r.at(h.indexOf(u"Laskutettu"_s)), u"10,5"_s);
    QCOMPARE(r.at(h.indexOf(u"SaakoMarkkinoida"_s)), u"2"_s);
    QCOMPARE(r.at(h.indexOf(u"AikaLeima"_s)), QString());
}

QTEST_GUILESS_MAIN(TestListCsv)
#include "tst_listcsv.moc"
