// A demo of the e-mail window on a throwaway SQLite database with a few lists and a template:
//   demo_mcemail [PAGE]   PAGE 0..3: "Sähköposti", "Osoitelistat", "Parametrit", "Logi"
//                         (the log page during a run against the loopback SMTP server);
//                         4: the page "Poista postilistoja" of "Osoitelistat"
// The window closes itself after a few seconds (screenshots under Xvfb).
#include "mail/mailsendrun.h"
#include "mail/mailstore.h"
#include "mail/mcemail.h"
#include "mail/templatespage.h"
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

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A non-numeric argument converts to 0, the first page.
    const int page = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    TestDb db;
    if (!db.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.error()));
        return 1;
    }
    const QStringList lists = {u"Aamuvuoro"_s,  u"Henkilökunta"_s, u"Jooga"_s,
                               u"Kuntopiiri"_s, u"Pilates"_s,      u"Uutiskirje"_s};
    const QStringList names = {u"Aino Kärkkäinen"_s, u"Matti Korhonen"_s, u"Sari Mäkinen"_s,
                               u"Jussi Nieminen"_s};
    for (const QString& list : lists) {
        QList<MailListMember> members;
        for (int i = 0; i < names.size(); ++i)
            members.append(
                {names.at(i), u"%1.%2@example.com"_s.arg(list.left(3).toLower()).arg(i + 1)});
        mailstore::saveList(db.engine(), list, members);
    }
    const QString attachment = db.programDir() + u"aukioloajat.rtf"_s;
    {
        // The attachment file is written and closed before the template refers to it; if it cannot
        // be written, the program exits with 1.
        QFile f(attachment);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QByteArray(3000, 'x'));
    }
    // The template has a CRLF body and the attachment path, and is linked to the lists Jooga and
    // Pilates.
    mailstore::SaveTemplate(db.engine(),
                            {u"Kevään tiedote"_s, u"Kevään aukioloajat ja uudet ryhmät"_s,
                             attachment,
                             u"Hei!\r\n\r\nKevätkausi alkaa maanantaina. Uudet "
                             "ryhmät: jooga, pilates ja kuntopiiri.\r\n"
                             "Aukioloajat ma-pe 6-22, la-su 8-20.\r\n\r\n"
                             "Tervetuloa!\r\nVastaanotto"_s},
                            {u"Jooga"_s, u"Pilates"_s});

    SmtpTestServer server;
    // Short-circuit evaluation means the server starts only for page 3.
    if (page == 3 && !server.start({u"slow"_s}, 0.1)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }

    // Logs go to the program directory, which the database also uses.
    db.settings().logDir = db.programDir();
    QMdiArea area;
    area.resize(1000, 700);
    area.show();
    auto* window = new TMdiCEMail(db.context());
    window->showInArea(&area);
    window->findChild<QLineEdit*>(u"EdtReplyAddr"_s)->setText(u"posti@kuntosali.example"_s);
    // Only page 3 points at the loopback server's port; other pages get a host name that is never
    // contacted.
    window->findChild<QLineEdit*>(u"EdtSMTP"_s)
        ->setText(page == 3 ? u"127.0.0.1:"_s + server.portText() : u"smtp.kuntosali.example"_s);
    window->findChild<QLineEdit*>(u"EdtFromName"_s)->setText(u"Kuntosali Äijä Oy"_s);
    window->findChild<QLineEdit*>(u"EdtTimeBetween"_s)->setText(u"5"_s);
    window->findChild<QLineEdit*>(u"EdtEMail"_s)->setText(u"Kevään tiedote"_s);
    // Called after the field holds the template name, so the templates page acts on that name.
    window->templatesPage()->EdtEMailExit();
    auto* notebook = window->findChild<QTabWidget*>(u"OvcNotebook"_s);
    // Page 3 clicks send instead of switching tabs; page 4 selects tab 1.
    if (page == 3)
        window->findChild<QPushButton*>(u"BBtnSend"_s)->click();
    else
        notebook->setCurrentIndex(page == 4 ? 1 : page);
    if (page == 4) {
        // Page 4 also selects the second tab of the inner list notebook.
        notebook->setCurrentIndex(1);
        window->findChild<QTabWidget*>(u"OvcNotebookListat"_s)->setCurrentIndex(1);
    }
    // The send run gets 12 seconds so the log page can fill; other pages close after 4.
    QTimer::singleShot(page == 3 ? 12000 : 4000, &app, &QApplication::quit);
    return app.exec();
}
