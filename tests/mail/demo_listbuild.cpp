// A demo of "Luo rekisteristä" over the e-mail window's list page, on a throwaway SQLite database
// with a small register. The windows close themselves after a few seconds (screenshots under
// Xvfb).
#include "components/wdef.h"
#include "db/bulkinsert.h"
#include "db/transaction.h"
#include "mail/listbuilddlg.h"
#include "mail/mcemail.h"
#include "testdb.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // TestDb provides the throwaway database. If it cannot open, its error goes to stderr and the
    // program exits with 1.
    TestDb db;
    if (!db.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.error()));
        return 1;
    }
    {
        TDbEng& e = *db.engine();
        // Every bulk insert is flushed inside the transaction scope, before Commit.
        TDbTransaction tx(e);
        TBulkInsert groups(e, u"ASIRYHMA"_s);
        groups.Add({u"A"_s, u"Aikuiset"_s});
        groups.Add({u"N"_s, u"Nuoret"_s});
        groups.Add({u"S"_s, u"Seniorit"_s});
        groups.Flush();
        TBulkInsert contents(e, u"LUOKAT02"_s);
        contents.Add({u"LAJI"_s, u"KUNTO"_s, u"Kuntosali"_s});
        contents.Add({u"LAJI"_s, u"UINTI"_s, u"Uinti"_s});
        contents.Add({u"LAJI"_s, u"JOOGA"_s, u"Jooga"_s});
        contents.Flush();
        TBulkInsert cust(e, u"ASIAKAS"_s);
        const QStringList names = {u"Aino Kärkkäinen"_s, u"Matti Korhonen"_s, u"Sari Mäkinen"_s,
                                   u"Jussi Nieminen"_s, u"Liisa Öhman"_s};
        // Of the 200 customers, every third is in group S (66 of them: 3, 6, …, 198) and the rest
        // in A. Names cycle by i mod 5, every 17th customer has no e-mail address, and every 11th
        // gets 2 in the last column. The day stays within 1..28, so every date is valid in any
        // month.
        for (int i = 1; i <= 200; ++i)
            cust.Add({PadAsNo(QString::number(i)), i % 3 == 0 ? u"S"_s : u"A"_s,
                      names.at(i % names.size()), u"00%1"_s.arg(100 + i % 50), QString(), QString(),
                      QString(), QString(), QString(), PadAsNo(QString()), QString(), QString(),
                      QDate(1970 + i % 30, 1 + i % 12, 1 + i % 28), QVariant(), QString(),
                      i % 17 == 0 ? QString() : u"asiakas%1@example.fi"_s.arg(i), double(i),
                      QVariant(), i % 11 == 0 ? QVariant(2) : QVariant()});
        cust.Flush();
        tx.Commit();
    }
    db.context().login.admin = true;
    QMdiArea area;
    area.resize(900, 640);
    area.show();
    auto* window = new TMdiCEMail(db.context());
    window->showInArea(&area);
    // Tab index 1 of the notebook is the list page the dialog works on.
    window->findChild<QTabWidget*>(u"OvcNotebook"_s)->setCurrentIndex(1);
    auto* dlg = new TListBuildDlg(db.context(), &area);
    // The dialog is preset to group S, the first class unchecked, a list name and the second
    // option of CBoxKaynnit.
    dlg->CBoxRyhma->setCurrentIndex(dlg->CBoxRyhma->findData(u"S"_s));
    dlg->ChkListLuokat->item(0)->setCheckState(Qt::Unchecked);
    dlg->EdtNimi->setText(u"Seniorit tammikuu"_s);
    dlg->CBoxKaynnit->setCurrentIndex(1);
    dlg->show();
    // The dialog is placed after show, at a point inside the area in screen coordinates.
    dlg->move(area.mapToGlobal(QPoint(420, 160)));
    // Quits after five seconds so the demo ends on its own.
    QTimer::singleShot(5000, &app, &QApplication::quit);
    return app.exec();
}
