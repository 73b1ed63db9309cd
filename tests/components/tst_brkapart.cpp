/*
 * Tests TBrkApart, which splits BaseString at each BreakString into StringList. AllowEmptyString
 * decides whether empty pieces are kept. The data rows pin down the edge cases: leading, trailing
 * and doubled separators, an empty base, an empty separator, multi-character separators and case.
 * The other tests show that Split replaces an earlier result, and that the fields can also be set
 * by property name.
 */
#include "components/brkapart.h"

#include <QTest>

using namespace Qt::StringLiterals;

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
    // Builds the expected lists from UTF-8 literals, so rows with letters such as "Ä" compare
    // correctly.
    const auto L = [](std::initializer_list<const char*> items) {
        QStringList l;
        for (const char* i : items)
            l << QString::fromUtf8(i);
        return l;
    };
    const QString semi = u";"_s;
    const QString dbl = u"::"_s;
    QTest::newRow("three pieces") << u"a;b;c"_s << semi << false << L({"a", "b", "c"});
    QTest::newRow("empty middle allowed") << u"a;;b"_s << semi << true << L({"a", "", "b"});
    QTest::newRow("empty middle dropped") << u"a;;b"_s << semi << false << L({"a", "b"});
    QTest::newRow("trailing separator allowed") << u"a;"_s << semi << true << L({"a", ""});
    QTest::newRow("trailing separator dropped") << u"a;"_s << semi << false << L({"a"});
    QTest::newRow("leading separator allowed") << u";a"_s << semi << true << L({"", "a"});
    QTest::newRow("leading separator dropped") << u";a"_s << semi << false << L({"a"});
    // An empty base with empties allowed gives one empty piece, not an empty list. With empties
    // dropped, the list is empty.
    QTest::newRow("empty base allowed") << QString() << semi << true << L({""});
    QTest::newRow("empty base dropped") << QString() << semi << false << QStringList();
    QTest::newRow("only separators allowed") << u";;"_s << semi << true << L({"", "", ""});
    // An empty separator never matches, so the whole base stays one piece.
    QTest::newRow("empty separator") << u"a;b"_s << QString() << false << L({"a;b"});
    QTest::newRow("empty separator, empty base allowed")
        << QString() << QString() << true << L({""});
    QTest::newRow("empty separator, empty base dropped")
        << QString() << QString() << false << QStringList();
    QTest::newRow("two-character separator") << u"x::y"_s << dbl << false << L({"x", "y"});
    QTest::newRow("part of the separator is no match") << u"x:y"_s << dbl << false << L({"x:y"});
    // In "a:::b", the "::" is found at index 1. Scanning resumes after it, at index 3, so the
    // pieces are "a" and ":b".
    QTest::newRow("occurrences never overlap") << u"a:::b"_s << dbl << false << L({"a", ":b"});
    QTest::newRow("no separator") << u"abc"_s << semi << false << L({"abc"});
    // The match is case-sensitive: only the lowercase "x" splits "aXbxc".
    QTest::newRow("case matters") << u"aXbxc"_s << u"x"_s << false << L({"aXb", "c"});
    QTest::newRow("login record") << u"KALLE~sala~na"_s << u"~"_s << true
                                  << L({"KALLE", "sala", "na"});
    QTest::newRow("message lines")
        << u"Poistetaanko asiakkaan|123 / Äijä|tiedot?"_s << u"|"_s << true
        << L({"Poistetaanko asiakkaan", "123 / Äijä", "tiedot?"});
    QTest::newRow("duplicates kept in order") << u"b;a;b"_s << semi << false << L({"b", "a", "b"});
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
    // The pre-filled list must be replaced, not appended to. Calling Split twice must give the
    // same two pieces, not four.
    TBrkApart b;
    b.setStringList({u"left over"_s});
    b.setBreakString(u";"_s);
    b.setBaseString(u"a;b"_s);
    b.Split();
    b.Split();
    QCOMPARE(b.StringList(), QStringList({u"a"_s, u"b"_s}));
}

void TestBrkApart::defaults()
{
    TBrkApart b;
    QVERIFY(b.BreakString().isEmpty());
    QVERIFY(b.BaseString().isEmpty());
    QVERIFY(!b.AllowEmptyString());
    QVERIFY(b.StringList().isEmpty());
    // The properties are there by name, as designed instances set them.
    QVERIFY(b.setProperty("BreakString", u"~"_s));
    // QObject::setProperty returns true only for a declared Q_PROPERTY. A dynamic property returns
    // false, so these checks prove the names are real properties.
    QVERIFY(b.setProperty("AllowEmptyString", true));
    // The getters read back what setProperty wrote, so the property names map to the same fields.
    QCOMPARE(b.BreakString(), u"~"_s);
    QVERIFY(b.AllowEmptyString());
}

QTEST_GUILESS_MAIN(TestBrkApart)
#include "tst_brkapart.moc"
