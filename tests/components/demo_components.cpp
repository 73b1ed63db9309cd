// A demo of the shared components on a throwaway SQLite database with demo customers:
//   demo_components form      the demo window, translated ("FIN")
//   demo_components swe       the same window after Swedish rows were stored for some texts
//   demo_components lookup    the customer lookup, "kä" typed into its search box
// The window closes itself after a few seconds (screenshots under Xvfb).

#include "components/fhaku.h"
#include "components/lookup.h"
#include "components/wdef.h"
#include "db/table.h"
#include "demoform.h"
#include "testdb.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>

// Fills a TestDb with demo customers and groups, builds the demo form in the chosen language and
// runs the event loop until a timer quits it; the exit code is 1 only when the database cannot be
// opened.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Without an argument the mode is form; any mode other than swe or lookup shows the same
    // window as form.
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("form");
    TestDb db;
    if (!db.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.error()));
        return 1;
    }
    // Names mix case and Finnish letters, and several start with K or Kä, so searching for "kä" in
    // the lookup has matches to show.
    const char* names[] = {
        "Kärkkäinen Aino", "KÄRKI OY",          "Kallio Pekka",   "kanerva liisa",
        "Korhonen Matti",  "Virtanen Ville",    "Mäkinen Sari",   "Nieminen Jussi",
        "Kärppä Eino",     "Koskinen Laura",    "Heikkinen Timo", "Järvinen Anna",
        "Lehtonen Mikko",  "Kähkönen Eveliina", "Kuusela Oskari", "Åberg Sofia"};
    const char* streets[] = {"Kauppakatu", "Rantatie", "Koulutie", "Mäkitie", "Torikatu"};
    TTable customers(db.engine(), "ASIAKAS");
    customers.Open();
    // no grows before use, so the 16 customers get numbers 1001 to 1016, padded by PadAsNo.
    int no = 1000;
    for (const char* n : names) {
        customers.Append();
        customers.FieldByName("AsNo")->SetAsString(PadAsNo(QString::number(++no)));
        customers.FieldByName("AsNimi")->SetAsString(QString::fromUtf8(n));
        // Street and house number come from no: 1001 gives streets[1001 % 5], that is streets[1],
        // Rantatie, and 1001 % 37 = 2, so "Rantatie 2".
        customers.FieldByName("KatuOsoite1")
            ->SetAsString(QString("%1 %2").arg(QString::fromUtf8(streets[no % 5])).arg(no % 37));
        customers.Post();
    }
    TTable groups(db.engine(), "ASIRYHMA");
    groups.Open();
    for (const auto& g : {std::pair{"01", "Kuntosali"}, std::pair{"02", "Ryhmäliikunta"}}) {
        groups.Append();
        groups.FieldByName("Koodi")->SetAsString(g.first);
        groups.FieldByName("Selite")->SetAsString(QString::fromUtf8(g.second));
        groups.Post();
    }
    QString language = "FIN";
    if (mode == "swe") {
        language = "SWE";
        TTable k(db.engine(), "KAANNOS");
        k.Open();
        // Each LGAvain names the form and component path whose text the row supplies in SWE; only
        // these texts get a stored row.
        for (const auto& r : {std::pair{"DemoForm.Title", "Komponentdemo"},
                              std::pair{"DemoForm.LbNimi.Caption", "Namn"},
                              std::pair{"DemoForm.BBtnHaku.Caption", "&Sök"},
                              std::pair{"DemoForm.RGTapa.Caption", "Kontaktsätt"},
                              std::pair{"DemoForm.RGTapa.Items_0", "Telefon"},
                              std::pair{"DemoForm.RGTapa.Items_1", "E-post"},
                              std::pair{"DemoForm.RGTapa.Items_2", "Besök"},
                              std::pair{"DemoForm.Sivut.TabPerus.Caption", "Grunduppgifter"},
                              std::pair{"DemoForm.ChkBoxMarkkinoi.Caption", "Får marknadsföras"}}) {
            k.Append();
            k.FieldByName("LGKieli")->SetAsString("SWE");
            k.FieldByName("LGSovellus")->SetAsString("Rimelko");
            k.FieldByName("LGAvain")->SetAsString(r.first);
            k.FieldByName("LGTeksti")->SetAsString(QString::fromUtf8(r.second));
            k.FieldByName("LGKaytossa")->SetAsBoolean(true);
            k.Post();
        }
    }

    TDemoForm form(db.engine());
    form.FormCreate(language);
    form.resize(460, 380);
    form.move(20, 20);
    form.show();
    // Quits after 5000 ms in every mode, so the demo ends by itself, even with the lookup still
    // open.
    QTimer::singleShot(5000, &app, [] { QApplication::exit(0); });
    if (mode == "lookup") {
        // Runs when the lookup dialog appears: the two characters of "kä" go to its search box one
        // by one, as key events that carry only text.
        form.LookUpHaku->onShown = [](TFHaku* d) {
            for (const QChar c : QString("kä"))
                QTest::sendKeyEvent(QTest::Click, d->EdtHaku(), Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
            // Closes the dialog 4000 ms after it appears; with the 200 ms delay below that comes
            // before the 5000 ms exit.
            QTimer::singleShot(4000, d, [d] { d->reject(); });
        };
        // Opens the lookup 200 ms after the event loop starts, through the same handler as the
        // Haku button.
        QTimer::singleShot(200, &form, [&form] { form.BBtnHakuClick(); });
    }
    return app.exec();
}
