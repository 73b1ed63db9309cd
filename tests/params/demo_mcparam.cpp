// A demo of the parameter editor on a throwaway SQLite database with the family's parameters set:
//   demo_mcparam PAGE [PNG]   PAGE 0..3: "Yleiset", "Seuranta", "Kortinmäärittely",
//                                "Varauskirja"
// With PNG the window is drawn into that file and the demo ends; without, it closes itself after
// a few seconds (screenshots under Xvfb).
#include "paramrows.h"
#include "params/mcparam.h"
#include "testdb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

// Builds a throwaway test database, stores a set of parameter rows, writes an ini file into the
// program directory and sets family settings before the parameter editor is created. The editor is
// then shown as a subwindow in a 1000×700 MDI area, on the tab chosen by the first argument. With
// a PNG path, the subwindow is grabbed after half a second and saved there. Without one, the
// application quits after four seconds.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A missing page argument shows tab 0, and so does a non-numeric one, because toInt returns 0
    // when it cannot parse.
    const int page = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    const QString png = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    TestDb db;
    if (!db.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.error()));
        return 1;
    }
    TDbEng* e = db.engine();
    // The && chain stops at the first put that returns false, so no later rows are written and the
    // demo exits with 1.
    const bool stored =
        paramrows::put(e, u"AsiNo"_s, 10234) && paramrows::put(e, u"KausiVrk"_s, 2) &&
        paramrows::put(e, u"KAikaRaja"_s, 120) && paramrows::put(e, u"VuoroNo"_s, 4711) &&
        paramrows::put(e, u"VuoroEnnen"_s, 7) && paramrows::put(e, u"VuoroAsNo"_s, 1) &&
        paramrows::put(e, u"KaynPv"_s, 14) && paramrows::put(e, u"Finger"_s, 1) &&
        paramrows::put(e, u"CrdBtn01"_s, 1, u"1KK~Aikaa lisätään yksi kuukausi.~1~Y~N"_s) &&
        paramrows::put(e, u"CrdBtn02"_s, 2, u"2VK~Aikaa lisätään kaksi viikkoa.~14~Y~N"_s) &&
        paramrows::put(e, u"CrdBtn03"_s, 3, u"K10~Määrään lisätän 10 kpl.~10~N~Y"_s) &&
        paramrows::put(e, u"CashCard"_s, 0, u"7700000000000001"_s);
    if (!stored)
        return 1;
    QFile ini(db.programDir() + u"Rimelko.ini"_s);
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write("[RS232C]\nCommPort=1\n[Video]\nPicturesPerSeries=3\nTimeBetweenPictures=500\n"
              "[Defaults]\nCashCustomerName=Kassa-asiakas\nPrinterNode=LIPPU1\n"
              "PrinterNodeVia=PorttiServeri\nMaxReservations=20\nMaxTimeForward=30\n"
              "LastCardID=K01\nCardChanges=Yes\nCardPrice=Yes\n");
    ini.close();
    FamilySettings& s = db.settings();
    s.soundCard = true;
    s.soundDir = db.programDir() + u"Wav"_s;
    // mkpath also creates any missing parent directories of the Wav folder.
    QDir().mkpath(s.soundDir);
    s.eKirjeFile = u"/home/vahti/loki/eKirje.txt"_s;
    s.labelFile = u"/home/vahti/loki/Tarra.txt"_s;
    s.eMailSend = true;
    s.stretch = true;
    s.externalInfo = true;

    QMdiArea area;
    area.resize(1000, 700);
    area.show();
    auto* window = new TMdiCUpdParam(db.context());
    QMdiSubWindow* sub = window->showInArea(&area);
    sub->move(10, 10);
    window->findChild<QTabWidget*>(u"OvcNotebook"_s)->setCurrentIndex(page);
    if (!png.isEmpty()) {
        // The lambda captures by reference; app, sub and png live in this frame, which stays
        // active until exec returns. The exit code is 0 only when the image was saved, so a
        // calling script can see a failed screenshot.
        QTimer::singleShot(500, &app, [&] {
            const bool ok = sub->grab().save(png);
            app.exit(ok ? 0 : 1);
        });
    } else {
        QTimer::singleShot(4000, &app, &QApplication::quit);
    }
    return app.exec();
}
