#include "components/brkapart.h"

#include <QTest>

class TestBrkApart : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void splitReplacesPreviousResult();
    void defaults();
};

void TestBrkApart::split_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("allowEmpty");
    QTest::addColumn<QStringList>("pieces");
    const auto L = [](std::initializer_list<const char*> items) {
        QStringList l;
        for (const char* i : items)
            l << QString::fromUtf8(i);
        return l;
    };
    const QString semi = QStringLiteral(";");
    const QString dbl = QStringLiteral("::");
    QTest::newRow("three pieces") << QStringLiteral("a;b;c") << semi << false << L({"a", "b", "c"});
    QTest::newRow("empty middle allowed")
        << QStringLiteral("a;;b") << semi << true << L({"a", "", "b"});
    QTest::newRow("empty middle dropped")
        << QStringLiteral("a;;b") << semi << false << L({"a", "b"});
    QTest::newRow("trailing separator allowed")
        << QStringLiteral("a;") << semi << true << L({"a", ""});
    QTest::newRow("trailing separator dropped")
        << QStringLiteral("a;") << semi << false << L({"a"});
    QTest::newRow("leading separator allowed")
        << QStringLiteral(";a") << semi << true << L({"", "a"});
    QTest::newRow("leading separator dropped") << QStringLiteral(";a") << semi << false << L({"a"});
    QTest::newRow("empty base allowed") << QString() << semi << true << L({""});
    QTest::newRow("empty base dropped") << QString() << semi << false << QStringList();
    QTest::newRow("only separators allowed")
        << QStringLiteral(";;") << semi << true << L({"", "", ""});
    QTest::newRow("empty separator") << QStringLiteral("a;b") << QString() << false << L({"a;b"});
    QTest::newRow("empty separator, empty base allowed")
        << QString() << QString() << true << L({""});
    QTest::newRow("empty separator, empty base dropped")
        << QString() << QString() << false << QStringList();
    QTest::newRow("two-character separator")
        << QStringLiteral("x::y") << dbl << false << L({"x", "y"});
    QTest::newRow("part of the separator is no match")
        << QStringLiteral("x:y") << dbl << false << L({"x:y"});
    QTest::newRow("occurrences never overlap")
        << QStringLiteral("a:::b") << dbl << false << L({"a", ":b"});
    QTest::newRow("no separator") << QStringLiteral("abc") << semi << false << L({"abc"});
    QTest::newRow("case matters") << QStringLiteral("aXbxc") << QStringLiteral("x") << false
                                  << L({"aXb", "c"});
    QTest::newRow("login record") << QStringLiteral("KALLE~sala~na") << QStringLiteral("~") << true
                                  << L({"KALLE", "sala", "na"});
    QTest::newRow("message lines")
        << QStringLiteral("Poistetaanko asiakkaan|123 / Äijä|tiedot?") << QStringLiteral("|")
        << true << L({"Poistetaanko asiakkaan", "123 / Äijä", "tiedot?"});
    QTest::newRow("duplicates kept in order")
        << QStringLiteral("b;a;b") << semi << false << L({"b", "a", "b"});
}

void TestBrkApart::split()
{
    QFETCH(QString, base);
    QFETCH(QString, separator);
    QFETCH(bool, allowEmpty);
    QFETCH(QStringList, pieces);
    TBrkApart b;
    b.setBaseString(base);
    b.setBreakString(separator);
    b.setAllowEmptyString(allowEmpty);
    b.Split();
    QCOMPARE(b.StringList(), pieces);
    QCOMPARE(b.BaseString(), base); // works on a copy
}

void TestBrkApart::splitReplacesPreviousResult()
{
    TBrkApart b;
    b.setStringList({QStringLiteral("left over")});
    b.setBreakString(QStringLiteral(";"));
    b.setBaseString(QStringLiteral("a;b"));
    b.Split();
    b.Split();
    QCOMPARE(b.StringList(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}

void TestBrkApart::defaults()
{
    TBrkApart b;
    QVERIFY(b.BreakString().isEmpty());
    QVERIFY(b.BaseString().isEmpty());
    QVERIFY(!b.AllowEmptyString());
    QVERIFY(b.StringList().isEmpty());
    // The properties are there by name, as designed instances set them.
    QVERIFY(b.setProperty("BreakString", QStringLiteral("~")));
    QVERIFY(b.setProperty("AllowEmptyString", true));
    QCOMPARE(b.BreakString(), QStringLiteral("~"));
    QVERIFY(b.AllowEmptyString());
}

QTEST_GUILESS_MAIN(TestBrkApart)
#include "tst_brkapart.moc"
