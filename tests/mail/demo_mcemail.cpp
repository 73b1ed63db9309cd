// A demo of the e-mail window on a throwaway SQLite database with a few lists and a template:
//   demo_mcemail [PAGE]   PAGE 0..3: "Sähköposti", "Osoitelistat", "Parametrit", "Logi"
//                         (the log page during a run against the loopback SMTP server);
//                         4: the page "Poista postilistoja" of "Osoitelistat"
// The window closes itself after a few seconds (screenshots under Xvfb).
#include "mail/mailsendrun.h"
#include "mail/mailstore.h"
#include "mail/mcemail.h"
#include "smtptestserver.h"
#include "testdb.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int page = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    TestDb db;
    if (!db.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.error()));
        return 1;
    }
    const QStringList lists = {QStringLiteral("Aamuvuoro"), QStringLiteral("Henkilökunta"),
                               QStringLiteral("Jooga"),     QStringLiteral("Kuntopiiri"),
                               QStringLiteral("Pilates"),   QStringLiteral("Uutiskirje")};
    const QStringList names = {QStringLiteral("Aino Kärkkäinen"), QStringLiteral("Matti Korhonen"),
                               QStringLiteral("Sari Mäkinen"), QStringLiteral("Jussi Nieminen")};
    for (const QString& list : lists) {
        QList<MailListMember> members;
        for (int i = 0; i < names.size(); ++i)
            members.append(
                {names.at(i),
                 QStringLiteral("%1.%2@example.com").arg(list.left(3).toLower()).arg(i + 1)});
        mailstore::SaveList(db.engine(), list, members);
    }
    const QString attachment = db.programDir() + QStringLiteral("aukioloajat.rtf");
    {
        QFile f(attachment);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QByteArray(3000, 'x'));
    }
    mailstore::SaveTemplate(db.engine(),
                            {QStringLiteral("Kevään tiedote"),
                             QStringLiteral("Kevään aukioloajat ja uudet ryhmät"), attachment,
                             QStringLiteral("Hei!\r\n\r\nKevätkausi alkaa maanantaina. Uudet "
                                            "ryhmät: jooga, pilates ja kuntopiiri.\r\n"
                                            "Aukioloajat ma-pe 6-22, la-su 8-20.\r\n\r\n"
                                            "Tervetuloa!\r\nVastaanotto")},
                            {QStringLiteral("Jooga"), QStringLiteral("Pilates")});

    SmtpTestServer server;
    if (page == 3 && !server.start({QStringLiteral("slow")}, 0.1)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }

    db.settings().logDir = db.programDir();
    QMdiArea area;
    area.resize(1000, 700);
    area.show();
    auto* window = new TMdiCEMail(db.context());
    window->showInArea(&area);
    window->findChild<QLineEdit*>(QStringLiteral("EdtReplyAddr"))
        ->setText(QStringLiteral("posti@kuntosali.example"));
    window->findChild<QLineEdit*>(QStringLiteral("EdtSMTP"))
        ->setText(page == 3 ? QStringLiteral("127.0.0.1:") + server.portText()
                            : QStringLiteral("smtp.kuntosali.example"));
    window->findChild<QLineEdit*>(QStringLiteral("EdtFromName"))
        ->setText(QStringLiteral("Kuntosali Äijä Oy"));
    window->findChild<QLineEdit*>(QStringLiteral("EdtTimeBetween"))->setText(QStringLiteral("5"));
    window->findChild<QLineEdit*>(QStringLiteral("EdtEMail"))
        ->setText(QStringLiteral("Kevään tiedote"));
    window->EdtEMailExit();
    auto* notebook = window->findChild<QTabWidget*>(QStringLiteral("OvcNotebook"));
    if (page == 3)
        window->findChild<QPushButton*>(QStringLiteral("BBtnSend"))->click();
    else
        notebook->setCurrentIndex(page == 4 ? 1 : page);
    if (page == 4) {
        notebook->setCurrentIndex(1);
        window->findChild<QTabWidget*>(QStringLiteral("OvcNotebookListat"))->setCurrentIndex(1);
    }
    QTimer::singleShot(page == 3 ? 12000 : 4000, &app, &QApplication::quit);
    return app.exec();
}
