/*
 * parseAddress splits a typed sender or recipient into display name and bare address,
 * addressProblem gives a reason text when an address must not go into a command, checkAddress does
 * both for a given role, and printableAddress escapes control characters for messages. Each slot
 * is table driven, with the expected name, address or verdict in every row.
 */
#include "smtp/smtpaddress.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// How a sender or recipient text becomes the address of MAIL FROM / RCPT TO, and which
// addresses never reach a command.
class TstSmtpAddress : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::newRow("plain address")
            << u"matti@example.fi"_s << QString() << u"matti@example.fi"_s;
        QTest::newRow("sender form of the e-mail window")
            << u"\"Kuntosali Oy\" <info@example.fi>"_s << u"Kuntosali Oy"_s << u"info@example.fi"_s;
        QTest::newRow("quoted name without angle brackets")
            << u"'Matti'  matti@example.fi "_s << u"Matti"_s << u"matti@example.fi"_s;
        QTest::newRow("name and angle brackets")
            << u"  Matti M <m@example.fi>"_s << u"Matti M"_s << u"m@example.fi"_s;
        QTest::newRow("name before the first blank")
            << u"Matti m@example.fi"_s << u"Matti"_s << u"m@example.fi"_s;
        QTest::newRow("angle brackets only")
            << u"<m@example.fi>"_s << QString() << u"m@example.fi"_s;
        QTest::newRow("missing closing bracket")
            << u"\"M\" <m@example.fi"_s << u"M"_s << u"m@example.fi"_s;
        QTest::newRow("blank") << u"   "_s << QString() << QString();
        QTest::newRow("word without @ stays a name") << u"nobody"_s << u"nobody"_s << QString();
        QTest::newRow("escaped quote inside a quoted name")
            << u"\"Sali \\\"Voima\\\" Oy\" <info@example.fi>"_s << u"Sali \"Voima\" Oy"_s
            << u"info@example.fi"_s;
        QTest::newRow("escaped backslash at the end of a quoted name")
            << u"\"A\\\\\" <a@example.fi>"_s << u"A\\"_s << u"a@example.fi"_s;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, address);
        const SmtpAddress a = parseAddress(text);
        QCOMPARE(a.name, name);
        QCOMPARE(a.address, address);
    }

    // Refused are any CR, LF, other control character, DEL, "<", ">" and any letter beyond ASCII;
    // the empty address passes because it is the null sender of MAIL FROM.
    void problem_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("refused");
        QTest::newRow("ordinary") << u"matti.meikalainen@example.fi"_s << false;
        QTest::newRow("non-ASCII letters (no SMTPUTF8)") << u"äiti@example.fi"_s << true;
        QTest::newRow("empty (null sender)") << QString() << false;
        QTest::newRow("CR LF and a second command")
            << u"a@example.fi>\r\nRCPT TO:<evil@example.org"_s << true;
        QTest::newRow("lone LF") << u"a@example.fi\nDATA"_s << true;
        QTest::newRow("other control character") << u"a\x01@example.fi"_s << true;
        QTest::newRow("DEL") << u"a\x7f@example.fi"_s << true;
        QTest::newRow("less-than") << u"a<b@example.fi"_s << true;
        QTest::newRow("greater-than") << u"a>b@example.fi"_s << true;
    }
    void problem()
    {
        QFETCH(QString, address);
        QFETCH(bool, refused);
        // addressProblem returns an empty string for an address that may be sent, so a non-empty
        // result means refused.
        QCOMPARE(!addressProblem(address).isEmpty(), refused);
    }

    // Empty text is fine for a sender but not for a recipient. A text holding a line break is
    // refused whole and reported unparsed, so no piece of it gets picked out and sent; otherwise
    // the reported address has its brackets and display name removed.
    void check_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("recipient");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("ok");
        QTest::newRow("sender form")
            << u"\"Äijä Oy\" <posti@sali.example>"_s << false << u"posti@sali.example"_s << true;
        QTest::newRow("plain recipient") << u"a@example.fi"_s << true << u"a@example.fi"_s << true;
        QTest::newRow("null sender") << u""_s << false << QString() << true;
        QTest::newRow("empty recipient") << u""_s << true << QString() << false;
        QTest::newRow("non-ASCII address")
            << u"jäsen@example.fi"_s << true << u"jäsen@example.fi"_s << false;
        QTest::newRow("line break in the display name refused, not parsed around")
            << u"\"A\r\nB\" <a@example.fi>"_s << true << u"\"A\r\nB\" <a@example.fi>"_s << false;
        QTest::newRow("bracket inside the address") << u"x@y>z"_s << true << u"x@y>z"_s << false;
        QTest::newRow("bracket inside the bracketed address")
            << u"<x<y@example.fi>"_s << true << u"x<y@example.fi"_s << false;
    }
    void check()
    {
        QFETCH(QString, text);
        QFETCH(bool, recipient);
        QFETCH(QString, address);
        QFETCH(bool, ok);
        const AddressCheck c =
            checkAddress(text, recipient ? AddressRole::Recipient : AddressRole::Sender);
        QCOMPARE(c.address, address);
        QCOMPARE(c.ok(), ok);
    }

    // Each control character is written as \x and two lowercase hex digits, so CR LF shows as
    // \x0d\x0a and a log line never breaks.
    void printable() { QCOMPARE(printableAddress(u"a\r\nb"_s), u"a\\x0d\\x0ab"_s); }
};

QTEST_GUILESS_MAIN(TstSmtpAddress)
#include "tst_smtpaddress.moc"
