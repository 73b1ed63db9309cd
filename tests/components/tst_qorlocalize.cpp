// Test fixtures are written with plain literals.

#include "components/hinttext.h"
#include "components/lookup.h"
#include "components/qorlocalize.h"
#include "components/radiogroup.h"
#include "db/dberror.h"
#include "db/table.h"
#include "demoform.h"
#include "testdb.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// One KAANNOS row as rows() reads it back.
struct Row
{
    QString text;
    bool inUse = false;
    // -1 marks a NULL LGKaannetty, so it differs from the 0 of collected rows and the 1 that
    // addRow writes.
    int translated = -1;
};

// Every non-empty text of the demo window, by key, as designed.
const QMap<QString, QString>& designedTexts()
{
    // Keys follow the form window.component.property, list entries carry an index suffix (_0, _1,
    // …), and hints use "short|long" with an optional empty short part. Built once on first use,
    // it is compared against stored rows, with DemoForm.C01 added by the tests that call GetText.
    static const QMap<QString, QString> texts = {
        {"DemoForm.Title", "Komponenttiesittely"},
        {"DemoForm.mnuTiedosto.Caption", "&Tiedosto"},
        {"DemoForm.mnuSulje.Caption", "&Sulje"},
        {"DemoForm.mnuSulje.Hint", "|Sulkee ikkunan."},
        {"DemoForm.Sivut.Hint", "|Asiakkaan tiedot."},
        {"DemoForm.Sivut.TabPerus.Caption", "Perustiedot"},
        {"DemoForm.Sivut.TabPerus.Hint", "|Nimi ja ryhmä."},
        {"DemoForm.Sivut.TabMuut.Caption", "Muut"},
        {"DemoForm.LbNimi.Caption", "Nimi"},
        {"DemoForm.LbNimi.Hint", "|Asiakkaan nimi."},
        {"DemoForm.EdtNimi.Hint", "|Kirjoita nimi tai hae asiakas."},
        {"DemoForm.BBtnHaku.Caption", "&Haku"},
        {"DemoForm.BBtnHaku.Hint", "Hae|Hakee asiakkaan luettelosta."},
        {"DemoForm.TBtnTyhjenna.Caption", "Tyhjennä"},
        {"DemoForm.ChkBoxMarkkinoi.Caption", "Saa markkinoida"},
        {"DemoForm.RGTapa.Caption", "Yhteystapa"},
        {"DemoForm.RGTapa.Items_0", "Puhelin"},
        {"DemoForm.RGTapa.Items_1", "Sähköposti"},
        {"DemoForm.RGTapa.Items_2", "Käynti"},
        {"DemoForm.LbMuut.Caption", "Muut tiedot"},
        {"DemoForm.LookUpHaku.FormCaption", "Asiakkaan haku"},
        {"DemoForm.LookUpHaku.Headers_0", "Numero"},
        {"DemoForm.LookUpHaku.Headers_1", "Nimi"},
        {"DemoForm.LookUpHaku.Headers_2", "Osoite"},
        {"DemoForm.LookUpHaku.RGNameList_0", "N&umero"},
        {"DemoForm.LookUpHaku.RGNameList_1", "&Nimi"},
    };
    return texts;
}

using Reader = std::function<QString(TDemoForm&)>;

} // namespace

// The translation component against a real KAANNOS table: the Finnish rule, collecting missing
// texts, rows in use and not in use, every kind of component, messages and failures.
class TestQorLocalize : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void finnishTouchesNoTable_data();
    void finnishTouchesNoTable();
    void collectsEveryTextOnEmptyTable_data();
    void collectsEveryTextOnEmptyTable();
    void storedRowsReplaceTexts_data();
    void storedRowsReplaceTexts();
    void translatedHintSplitsAgain();
    void radioGroupItemsByIndex();
    void getText_data();
    void getText();
    void failedAddGoesToLastError();
    void disabledOrWithoutLanguageChangesNothing_data();
    void disabledOrWithoutLanguageChangesNothing();
    void ownerThatIsNotAWindow();
    void sovellusDefaultsToProgramName();
    void findTextStates();

private:
    QMap<QString, Row> rows(const QString& language);
    void addRow(const QString& language, const QString& key, const QString& text, bool inUse);

    std::unique_ptr<TestDb> m_db;
};

void TestQorLocalize::init()
{
    m_db = std::make_unique<TestDb>();
    // Each test gets a new TestDb, so rows added by one test never reach the next.
    TAVOLIN_OPEN_TEST_DB(*m_db);
}

void TestQorLocalize::cleanup()
{
    // The database is released after each test, before init() opens the next one.
    m_db.reset();
}

// Scans the whole table and keeps only rows of the given language under the application value that
// addRow writes. The result is keyed by LGAvain, so a duplicate key would keep the last row read.
QMap<QString, Row> TestQorLocalize::rows(const QString& language)
{
    QMap<QString, Row> out;
    TTable t(m_db->engine(), "KAANNOS");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.FieldByName("LGKieli")->AsString() != language)
            continue;
        if (t.FieldByName("LGSovellus")->AsString() != "Rimelko")
            continue;
        out.insert(t.FieldByName("LGAvain")->AsString(),
                   {t.FieldByName("LGTeksti")->AsString(), t.FieldByName("LGKaytossa")->AsBoolean(),
                    t.FieldByName("LGKaannetty")->IsNull()
                        ? -1
                        : t.FieldByName("LGKaannetty")->AsInteger()});
    }
    return out;
}

void TestQorLocalize::addRow(const QString& language, const QString& key, const QString& text,
                             bool inUse)
{
    TTable t(m_db->engine(), "KAANNOS");
    t.Open();
    t.Append();
    t.FieldByName("LGKieli")->SetAsString(language);
    t.FieldByName("LGSovellus")->SetAsString("Rimelko");
    t.FieldByName("LGAvain")->SetAsString(key);
    t.FieldByName("LGTeksti")->SetAsString(text);
    t.FieldByName("LGKaytossa")->SetAsBoolean(inUse);
    // Always 1, which lets tests tell a row stored beforehand from one the component collected
    // (0).
    t.FieldByName("LGKaannetty")->SetAsInteger(1);
    t.Post();
}

void TestQorLocalize::finnishTouchesNoTable_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("FIN") << "FIN";
    QTest::newRow("fin counts as Finnish") << "fin";
}

void TestQorLocalize::finnishTouchesNoTable()
{
    QFETCH(QString, language);
    // Without the table any access would raise.
    QVERIFY(m_db->exec("DROP TABLE KAANNOS"));

    // In Finnish (in either case), FormCreate keeps the designed texts, and GetText returns its
    // default without opening the missing table or setting LastError.
    TDemoForm form(m_db->engine());
    form.FormCreate(language);
    QCOMPARE(form.windowTitle(), QString("Komponenttiesittely"));
    QCOMPARE(form.BBtnHaku->text(), QString("&Haku"));
    QCOMPARE(form.QorLo->GetText("DemoForm.C01", "Asiakasta ei löydy."),
             QString("Asiakasta ei löydy."));
    QVERIFY(form.QorLo->LastError().isEmpty());

    // The same window in another language does reach for the table.
    form.QorLo->SetLanguage("SWE");
    // Only the language changed, so the table is skipped only for Finnish; any other language
    // raises EDatabaseError on the dropped table.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, form.QorLo->TranslateForm());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, form.QorLo->GetText("DemoForm.C01", "x"));
}

void TestQorLocalize::collectsEveryTextOnEmptyTable_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("saveFin");
    QTest::newRow("SWE") << "SWE" << false;
    QTest::newRow("FIN collecting") << "FIN" << true;
}

// On an empty table, SWE always collects, while FIN collects only with SaveFin set. Every
// non-empty designed text becomes one row that is in use with translated 0, and GetText adds
// DemoForm.C01.
void TestQorLocalize::collectsEveryTextOnEmptyTable()
{
    QFETCH(QString, language);
    QFETCH(bool, saveFin);

    TDemoForm form(m_db->engine());
    // Set before FormCreate, which runs the translation pass.
    form.QorLo->SetSaveFin(saveFin);
    form.FormCreate(language);
    QCOMPARE(form.QorLo->GetText("DemoForm.C01", "Asiakasta ei löydy."),
             QString("Asiakasta ei löydy."));
    QVERIFY2(form.QorLo->LastError().isEmpty(), qPrintable(form.QorLo->LastError()));

    QMap<QString, QString> expected = designedTexts();
    expected.insert("DemoForm.C01", "Asiakasta ei löydy.");
    const QMap<QString, Row> stored = rows(language);
    // QMap keys are sorted, so this compares the exact key sets, and it also shows that no empty
    // text was stored.
    QCOMPARE(stored.keys(), expected.keys());
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        QCOMPARE(it->text, expected.value(it.key()));
        QVERIFY2(it->inUse, qPrintable(it.key()));
        QCOMPARE(it->translated, 0);
    }

    // The window keeps its designed texts; a second window adds nothing more.
    QCOMPARE(form.BBtnHaku->text(), QString("&Haku"));
    QCOMPARE(form.RGTapa->Items().at(1), QString("Sähköposti"));
    TDemoForm again(m_db->engine());
    again.QorLo->SetSaveFin(saveFin);
    again.FormCreate(language);
    // A second pass over the same window finds every row present and inserts no duplicates.
    QCOMPARE(rows(language).size(), stored.size());
}

void TestQorLocalize::storedRowsReplaceTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<Reader>("read");

    // Rule shown by the rows: a stored row replaces a text only when it is in use, except the
    // window title, which is replaced either way.
    const auto row = [](const char* name, const QString& key, const QString& stored, bool inUse,
                        const QString& expected, const Reader& read) {
        QTest::newRow(name) << key << stored << inUse << expected << read;
    };
    const Reader title = [](TDemoForm& f) { return f.windowTitle(); };
    const Reader button = [](TDemoForm& f) { return f.BBtnHaku->text(); };
    const Reader label = [](TDemoForm& f) { return f.LbNimi->text(); };
    const Reader check = [](TDemoForm& f) { return f.ChkBoxMarkkinoi->text(); };
    const Reader tool = [](TDemoForm& f) { return f.TBtnTyhjenna->text(); };
    const Reader menu = [](TDemoForm& f) { return f.mnuTiedosto->title(); };
    const Reader action = [](TDemoForm& f) { return f.mnuSulje->text(); };
    const Reader group = [](TDemoForm& f) { return f.RGTapa->Caption(); };
    const Reader page = [](TDemoForm& f) { return f.Sivut->tabText(1); };
    const Reader pageTip = [](TDemoForm& f) { return f.Sivut->tabToolTip(0); };
    const Reader editTip = [](TDemoForm& f) { return f.EdtNimi->statusTip(); };
    const Reader lookCaption = [](TDemoForm& f) { return f.LookUpHaku->FormCaption(); };
    const Reader lookHeader = [](TDemoForm& f) { return f.LookUpHaku->Headers().at(2); };
    const Reader lookOrder = [](TDemoForm& f) { return f.LookUpHaku->RGNameList().at(1); };

    row("title in use", "DemoForm.Title", "Demo", true, "Demo", title);
    row("title not in use replaced all the same", "DemoForm.Title", "Demo", false, "Demo", title);
    row("button", "DemoForm.BBtnHaku.Caption", "&Sök", true, "&Sök", button);
    row("button not in use kept", "DemoForm.BBtnHaku.Caption", "&Sök", false, "&Haku", button);
    row("label", "DemoForm.LbNimi.Caption", "Namn", true, "Namn", label);
    row("label not in use kept", "DemoForm.LbNimi.Caption", "Namn", false, "Nimi", label);
    row("check box", "DemoForm.ChkBoxMarkkinoi.Caption", "Reklam", true, "Reklam", check);
    row("tool button", "DemoForm.TBtnTyhjenna.Caption", "Töm", true, "Töm", tool);
    row("menu", "DemoForm.mnuTiedosto.Caption", "&Arkiv", true, "&Arkiv", menu);
    row("menu item", "DemoForm.mnuSulje.Caption", "&Stäng", true, "&Stäng", action);
    row("radio group caption", "DemoForm.RGTapa.Caption", "Kontakt", true, "Kontakt", group);
    row("tab page caption", "DemoForm.Sivut.TabMuut.Caption", "Övrigt", true, "Övrigt", page);
    // A translated hint is split at the bar, and the short part goes to the tab's tooltip.
    row("tab page hint: short part on the tab", "DemoForm.Sivut.TabPerus.Hint",
        "Namn|Namn och grupp.", true, "Namn", pageTip);
    // With an empty short part, the long part still reaches statusTip.
    row("edit hint: long part", "DemoForm.EdtNimi.Hint", "|Skriv namnet.", true, "Skriv namnet.",
        editTip);
    row("edit hint not in use kept", "DemoForm.EdtNimi.Hint", "|Skriv namnet.", false,
        "Kirjoita nimi tai hae asiakas.", editTip);
    row("lookup caption", "DemoForm.LookUpHaku.FormCaption", "Kundsökning", true, "Kundsökning",
        lookCaption);
    row("lookup header", "DemoForm.LookUpHaku.Headers_2", "Adress", true, "Adress", lookHeader);
    row("lookup order", "DemoForm.LookUpHaku.RGNameList_1", "&Namn", true, "&Namn", lookOrder);
}

// One row is stored beforehand, and FormCreate collects the rest of the window, so the total
// equals the designed count. GetText is not called, so C01 is absent.
void TestQorLocalize::storedRowsReplaceTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(bool, inUse);
    QFETCH(QString, expected);
    QFETCH(Reader, read);

    addRow("SWE", key, stored, inUse);
    TDemoForm form(m_db->engine());
    form.FormCreate("SWE");
    QCOMPARE(read(form), expected);
    // A present row is never written again; the rest of the window was collected.
    const QMap<QString, Row> after = rows("SWE");
    QCOMPARE(after.value(key).text, stored);
    // translated stays 1, which shows the existing row was not rewritten.
    QCOMPARE(after.value(key).translated, 1);
    QCOMPARE(after.size(), designedTexts().size());
}

void TestQorLocalize::translatedHintSplitsAgain()
{
    addRow("SWE", "DemoForm.BBtnHaku.Hint", "Sök|Söker kunden i listan.", true);
    addRow("SWE", "DemoForm.mnuSulje.Hint", "|Stänger fönstret.", true);
    TDemoForm form(m_db->engine());
    form.FormCreate("SWE");
    QCOMPARE(form.BBtnHaku->toolTip(), QString("Sök"));
    QCOMPARE(form.BBtnHaku->statusTip(), QString("Söker kunden i listan."));
    // hintOf returns the whole stored "short|long" string, while toolTip and statusTip each get
    // one part.
    QCOMPARE(hintOf(form.BBtnHaku), QString("Sök|Söker kunden i listan."));
    QCOMPARE(form.mnuSulje->statusTip(), QString("Stänger fönstret."));
    QCOMPARE(hintOf(form.mnuSulje), QString("|Stänger fönstret."));
    // Hints without a stored one are untouched.
    QCOMPARE(form.LbNimi->statusTip(), QString("Asiakkaan nimi."));
}

// Items are replaced one by one by index; item 1 is not in use and keeps its designed text.
void TestQorLocalize::radioGroupItemsByIndex()
{
    addRow("SWE", "DemoForm.RGTapa.Items_0", "Telefon", true);
    addRow("SWE", "DemoForm.RGTapa.Items_2", "Besök", true);
    addRow("SWE", "DemoForm.RGTapa.Items_1", "E-post", false);
    TDemoForm form(m_db->engine());
    // The selection is set before translation and must survive the item texts changing, as must
    // the button text for index 2.
    form.RGTapa->SetItemIndex(2);
    form.FormCreate("SWE");
    QCOMPARE(form.RGTapa->Items(), (QStringList{"Telefon", "Sähköposti", "Besök"}));
    QCOMPARE(form.RGTapa->Button(2)->text(), QString("Besök"));
    QCOMPARE(form.RGTapa->ItemIndex(), 2);
}

void TestQorLocalize::getText_data()
{
    QTest::addColumn<bool>("hasRow");
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<QString>("expected");
    QTest::newRow("in use: stored text even when the default differs")
        << true << true << "Kunden finns inte.";
    QTest::newRow("not in use: the default") << true << false << "Asiakasta ei löydy.";
    QTest::newRow("missing: the default, row added") << false << false << "Asiakasta ei löydy.";
}

void TestQorLocalize::getText()
{
    QFETCH(bool, hasRow);
    QFETCH(bool, inUse);
    QFETCH(QString, expected);
    if (hasRow)
        addRow("SWE", "MdiCUpdPNro.C01", "Kunden finns inte.", inUse);
    QWidget window;
    // A bare TQorLocalize on a plain QWidget, with database and language given by Setup().
    TQorLocalize qorLo(&window);
    qorLo.Setup(m_db->engine(), "SWE");
    QCOMPARE(qorLo.GetText("MdiCUpdPNro.C01", "Asiakasta ei löydy."), expected);
    const QMap<QString, Row> stored = rows("SWE");
    // Exactly one row either way, so GetText inserts only a missing key and never a duplicate. The
    // inserted row holds the default text with translated 0.
    QCOMPARE(stored.size(), 1);
    if (!hasRow) {
        QCOMPARE(stored.value("MdiCUpdPNro.C01").text, QString("Asiakasta ei löydy."));
        QCOMPARE(stored.value("MdiCUpdPNro.C01").translated, 0);
    }
}

void TestQorLocalize::failedAddGoesToLastError()
{
    // The database refuses rows for the Haku button, as when another user added them meanwhile.
    if (m_db->isPostgres()) {
        // PostgreSQL triggers need a separate function; the other branch uses SQLite's WHEN clause
        // and RAISE(ABORT).
        QVERIFY2(m_db->exec("CREATE FUNCTION kaannos_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                            "$$ BEGIN IF NEW.lgavain LIKE '%.BBtnHaku.%' THEN "
                            "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$"),
                 qPrintable(m_db->error()));
        QVERIFY2(m_db->exec("CREATE TRIGGER kaannos_refuse BEFORE INSERT ON KAANNOS FOR EACH ROW "
                            "EXECUTE FUNCTION kaannos_refuse()"),
                 qPrintable(m_db->error()));
    } else {
        QVERIFY2(m_db->exec("CREATE TRIGGER kaannos_refuse BEFORE INSERT ON KAANNOS "
                            "WHEN NEW.LGAvain LIKE '%.BBtnHaku.%' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                 qPrintable(m_db->error()));
    }
    TDemoForm form(m_db->engine());
    form.FormCreate("SWE");
    // The database message ends up in LastError instead of propagating as an exception.
    QVERIFY(form.QorLo->LastError().contains("refused"));
    const QMap<QString, Row> stored = rows("SWE");
    QVERIFY(!stored.contains("DemoForm.BBtnHaku.Caption"));
    // Everything else was still collected, before and after the refused component.
    QCOMPARE(stored.size(), designedTexts().size() - 2);
    QVERIFY(stored.contains("DemoForm.LbNimi.Caption"));
    QVERIFY(stored.contains("DemoForm.LookUpHaku.RGNameList_1"));
    // The next pass starts with a clean LastError.
    form.QorLo->SetLanguage("NOR");
    m_db->exec(m_db->isPostgres() ? "DROP TRIGGER kaannos_refuse ON KAANNOS"
                                  : "DROP TRIGGER kaannos_refuse");
    // A new language makes every text get inserted again, now without the trigger. An empty
    // LastError therefore means the old message was cleared, not just left unset.
    form.QorLo->TranslateForm();
    QCOMPARE(form.QorLo->LastError(), QString());
}

void TestQorLocalize::disabledOrWithoutLanguageChangesNothing_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("language");
    QTest::newRow("disabled") << false << "SWE";
    QTest::newRow("no language") << true << "";
}

// A disabled component, or one with an empty language, keeps the designed texts, and the table
// still holds only the row added here.
void TestQorLocalize::disabledOrWithoutLanguageChangesNothing()
{
    QFETCH(bool, enabled);
    QFETCH(QString, language);
    addRow("SWE", "DemoForm.BBtnHaku.Caption", "&Sök", true);
    TDemoForm form(m_db->engine());
    form.QorLo->SetEnabled(enabled);
    form.FormCreate(language);
    QCOMPARE(form.BBtnHaku->text(), QString("&Haku"));
    TTable t(m_db->engine(), "KAANNOS");
    t.Open();
    QCOMPARE(t.RecordCount(), qint64(1));
}

void TestQorLocalize::ownerThatIsNotAWindow()
{
    // With no owner window, TranslateForm collects nothing even for SWE.
    TQorLocalize qorLo(nullptr);
    qorLo.Setup(m_db->engine(), "SWE");
    qorLo.TranslateForm();
    TTable t(m_db->engine(), "KAANNOS");
    t.Open();
    QCOMPARE(t.RecordCount(), qint64(0));
}

void TestQorLocalize::sovellusDefaultsToProgramName()
{
    QWidget window;
    window.setObjectName("Ikkuna");
    window.setWindowTitle("Otsikko");
    TQorLocalize qorLo(&window);
    // Properties are set one by one instead of through Setup(), and Sovellus is left unset.
    // Sovellus then falls back to the test executable's name.
    qorLo.SetDatabase(m_db->engine());
    qorLo.SetTableName("KAANNOS");
    qorLo.SetIndexFieldNames("LGKieli;LGSovellus;LGAvain");
    qorLo.SetLanguage("FIN");
    // FIN without SaveFin stores nothing; with SaveFin set, the window's title is collected under
    // the object name "Ikkuna".
    qorLo.TranslateForm();
    QCOMPARE(qorLo.Sovellus(), QString("tst_qorlocalize"));
    qorLo.SetSaveFin(true);
    qorLo.TranslateForm();
    TTable t(m_db->engine(), "KAANNOS");
    t.Open();
    QVERIFY(t.FindKey({"FIN", "tst_qorlocalize", "Ikkuna.Title"}));
}

void TestQorLocalize::findTextStates()
{
    addRow("SWE", "Gen.C01", "Posten har ändrats!", true);
    addRow("SWE", "Gen.C02", "Gammal", false);
    QWidget window;
    TQorLocalize qorLo(&window);
    qorLo.Setup(m_db->engine(), "SWE");
    QString text;
    int state = -1;
    // FindText reports the stored text and whether the row is InUse or NotInUse, and returns false
    // when no row matches.
    QVERIFY(qorLo.FindText("Gen.C01", &text, &state));
    QCOMPARE(text, QString("Posten har ändrats!"));
    QCOMPARE(state, int(TQorLocalize::InUse));
    QVERIFY(qorLo.FindText("Gen.C02", &text, &state));
    QCOMPARE(state, int(TQorLocalize::NotInUse));
    QVERIFY(!qorLo.FindText("Gen.C03", &text, &state));
    QVERIFY(!qorLo.FindText("", &text, &state));
    qorLo.SetSovellus("");
    // Rows from addRow sit under a single application value, so after the change even a stored key
    // is not found.
    QVERIFY(!qorLo.FindText("Gen.C01", &text, &state));
    // Other languages and applications stay apart.
    qorLo.Setup(m_db->engine(), "NOR");
    // This overload takes only the key, with no output pointers.
    QVERIFY(!qorLo.FindText("Gen.C01"));
}

QTEST_MAIN(TestQorLocalize)
#include "tst_qorlocalize.moc"
