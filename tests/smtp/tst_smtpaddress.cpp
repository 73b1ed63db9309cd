#include "smtp/smtpaddress.h"

#include <QtTest>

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
        QTest::newRow("plain address") << QStringLiteral("matti@example.fi") << QString()
                                       << QStringLiteral("matti@example.fi");
        QTest::newRow("sender form of the e-mail window")
            << QStringLiteral("\"Kuntosali Oy\" <info@example.fi>")
            << QStringLiteral("Kuntosali Oy") << QStringLiteral("info@example.fi");
        QTest::newRow("quoted name without angle brackets")
            << QStringLiteral("'Matti'  matti@example.fi ") << QStringLiteral("Matti")
            << QStringLiteral("matti@example.fi");
        QTest::newRow("name and angle brackets")
            << QStringLiteral("  Matti M <m@example.fi>") << QStringLiteral("Matti M")
            << QStringLiteral("m@example.fi");
        QTest::newRow("name before the first blank")
            << QStringLiteral("Matti m@example.fi") << QStringLiteral("Matti")
            << QStringLiteral("m@example.fi");
        QTest::newRow("angle brackets only")
            << QStringLiteral("<m@example.fi>") << QString() << QStringLiteral("m@example.fi");
        QTest::newRow("missing closing bracket")
            << QStringLiteral("\"M\" <m@example.fi") << QStringLiteral("M")
            << QStringLiteral("m@example.fi");
        QTest::newRow("blank") << QStringLiteral("   ") << QString() << QString();
        QTest::newRow("word without @ stays a name")
            << QStringLiteral("nobody") << QStringLiteral("nobody") << QString();
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, address);
        const SmtpAddress a = ParseAddress(text);
        QCOMPARE(a.name, name);
        QCOMPARE(a.address, address);
    }

    void problem_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("refused");
        QTest::newRow("ordinary") << QStringLiteral("matti.meikalainen@example.fi") << false;
        QTest::newRow("non-ASCII letters") << QStringLiteral("äiti@example.fi") << false;
        QTest::newRow("empty (null sender)") << QString() << false;
        QTest::newRow("CR LF and a second command")
            << QStringLiteral("a@example.fi>\r\nRCPT TO:<evil@example.org") << true;
        QTest::newRow("lone LF") << QStringLiteral("a@example.fi\nDATA") << true;
        QTest::newRow("other control character") << QStringLiteral("a\x01@example.fi") << true;
        QTest::newRow("DEL") << QStringLiteral("a\x7f@example.fi") << true;
        QTest::newRow("less-than") << QStringLiteral("a<b@example.fi") << true;
        QTest::newRow("greater-than") << QStringLiteral("a>b@example.fi") << true;
    }
    void problem()
    {
        QFETCH(QString, address);
        QFETCH(bool, refused);
        QCOMPARE(!AddressProblem(address).isEmpty(), refused);
    }

    void printable()
    {
        QCOMPARE(PrintableAddress(QStringLiteral("a\r\nb")), QStringLiteral("a\\x0d\\x0ab"));
    }
};

QTEST_GUILESS_MAIN(TstSmtpAddress)
#include "tst_smtpaddress.moc"
