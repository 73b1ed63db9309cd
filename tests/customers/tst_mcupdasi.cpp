// Test tables are written with plain literals.

#include "app/msgwin.h"
#include "components/appmessagebox.h"
#include "components/fhaku.h"
#include "components/lookup.h"
#include "components/wdef.h"
#include "customers/consent.h"
#include "customers/dateedit.h"
#include "customers/mcupdasi.h"
#include "customers/numedit.h"
#include "db/dbengine.h"
#include "db/table.h"
#include "testdb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <memory>

// The customer window on both engines: its states, the compare-and-write of a save, a save or
// delete that fails half-way, the group, company and postal-code rules and the classification.

namespace {

// The ASIAKAS columns that addCustomer writes. The defaulted members let designated initializers
// name only what a test needs, and aikaLeima is written only when it is valid.
struct Customer
{
    QString no;
    QString nimi;
    QString ryhma = {};
    QString postiNo = {};
    QString toimipaikka = {};
    QString lasNo = {};
    QDateTime aikaLeima = {};
};

// One LUOKAT01 class with the codes of its LUOKAT02 contents; with monivalinta false the window
// keeps a single content checked.
struct ClassRow
{
    QString koodi;
    bool monivalinta;
    QStringList contents;
};

using Classes = QList<QPair<QString, QString>>;

// How the user makes the window act without leaving the field typed in.
enum class Press
{
    Return,
    AltT,
    Click,
};

// A field of the basic data page typed into and what a save stores of it.
struct TypedCase
{
    const char* field;  // objectName of the edit
    QString typed;      // keys typed over its whole text
    const char* column; // ASIAKAS column
    QVariant stored;    // expected afterwards (the value loaded when the text is refused)
    QString shownAfter; // the field's text after Escape (refused rows only)
};

} // namespace

// Declared as metatypes so that QTest::addColumn and QFETCH can carry them in data columns.
Q_DECLARE_METATYPE(Press)
Q_DECLARE_METATYPE(TypedCase)

class TstMcUpdAsi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stateTable_data();
    void stateTable();
    void numberDrawnWithU();
    void unchangedSaveRewritesTimestamp();
    void emptyBirthDateLoadsEmptyAndCopyKeepsBank();
    void changedElsewhereWritesNothing_data();
    void changedElsewhereWritesNothing();
    void failureHalfWayWritesNothing_data();
    void failureHalfWayWritesNothing();
    void missingGroupShowsDefaultAndSavesIt();
    void companyNumber_data();
    void companyNumber();
    void unchangedPostalCodeKeepsTypedOffice();
    void oneChoiceClassKeepsOneCheck();
    void twoStoredContentsShowTheLast();
    void removedContentDroppedAtNextSave();
    void emptyClassTableHidesTree();
    void deleteKeepsContactLogAndCopy();
    void shareOutOfRangeIsReported();
    void typedTextTakenBySave_data();
    void typedTextTakenBySave();
    void refusedTextStopsTheSave_data();
    void refusedTextStopsTheSave();
    void refusedTextLetsUusiAndSulje_data();
    void refusedTextLetsUusiAndSulje();
    void numberBlanksRemovedWhereTyped_data();
    void numberBlanksRemovedWhereTyped();
    void loadedCustomerSavedUnderItsStoredNumber();
    void ticksOfEmptyWindowGoWhenCustomerLoads();
    void marketingPermissionKeptBySave_data();
    void marketingPermissionKeptBySave();
    void consentRecordedByTheWindow_data();
    void consentRecordedByTheWindow();

private:
    void press(TMdiCUpdAsi* w, Press how);
    void addCustomer(const Customer& c);
    void addGroups(const QStringList& codes);
    void addClasses(const QList<ClassRow>& rows);
    void addAsLuokka(const QString& no, const QString& l1, const QString& l2);
    void setCounter(int value);
    Classes storedClasses(const QString& no);
    QString storedText(const QString& table, const QString& no, const QString& field,
                       bool* found = nullptr);
    QVariant storedValue(const QString& no, const QString& field);
    int rows(const QString& table);
    std::unique_ptr<TMdiCUpdAsi> makeWindow();
    void typeNumberAndLeave(TMdiCUpdAsi* w, const QString& no);
    // A missing objectName ends the whole run through qFatal, not just the current test.
    template <typename T> T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QLatin1String(name));
        if (!c)
            qFatal("no child %s", name);
        return c;
    }
    QTreeWidgetItem* node(TMdiCUpdAsi* w, const QString& l1, const QString& l2);

    std::unique_ptr<TestDb> m_db;
    // While alive, these hooks take every message box and every confirmation the window raises;
    // init creates them and cleanup releases them around each test.
    std::unique_ptr<ScopedMessageBoxHook> m_boxHook;
    std::unique_ptr<ScopedConfirmHook> m_confirmHook;
    // What the window showed, in order; a test counts these entries to tell what the user was
    // told.
    QList<MessageBoxRequest> m_boxes;
    QList<QStringList> m_questions;
};

void TstMcUpdAsi::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    // The window reads programDir from the settings, so it is pointed at the test database's
    // directory.
    m_db->settings().programDir = m_db->programDir();
    m_boxes.clear();
    m_questions.clear();
    // Every message box is recorded and answered Ok, so none blocks the test.
    m_boxHook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r);
        return QMessageBox::Ok;
    });
    // Every confirmation is recorded and answered yes, so a delete goes ahead and a refused value
    // is reported without waiting for the user.
    m_confirmHook = std::make_unique<ScopedConfirmHook>([this](const QStringList& lines) {
        m_questions.append(lines);
        return true;
    });
}

void TstMcUpdAsi::cleanup()
{
    // The hooks go before the database, in reverse order of creation.
    m_confirmHook.reset();
    m_boxHook.reset();
    m_db.reset();
}

void TstMcUpdAsi::addCustomer(const Customer& c)
{
    TTable t(m_db->engine(), "ASIAKAS");
    t.Open();
    t.Append();
    t.FieldByName("AsNo")->SetAsString(PadAsNo(c.no));
    t.FieldByName("AsNimi")->SetAsString(c.nimi);
    t.FieldByName("AsRyhma")->SetAsString(c.ryhma);
    t.FieldByName("PostiNo")->SetAsString(c.postiNo);
    t.FieldByName("PostiToimiPaikka")->SetAsString(c.toimipaikka);
    // AsLasNo goes through PadAsNo even when the company number is empty.
    t.FieldByName("AsLasNo")->SetAsString(PadAsNo(c.lasNo));
    if (c.aikaLeima.isValid())
        t.FieldByName("AikaLeima")->SetAsDateTime(c.aikaLeima);
    t.Post();
}

void TstMcUpdAsi::addGroups(const QStringList& codes)
{
    TTable t(m_db->engine(), "ASIRYHMA");
    t.Open();
    for (const QString& c : codes) {
        t.Append();
        t.FieldByName("Koodi")->SetAsString(c);
        t.FieldByName("Selite")->SetAsString("Ryhmä " + c);
        t.Post();
    }
}

void TstMcUpdAsi::addClasses(const QList<ClassRow>& rows)
{
    TTable l1(m_db->engine(), "LUOKAT01");
    TTable l2(m_db->engine(), "LUOKAT02");
    l1.Open();
    l2.Open();
    // Each class row is posted before its contents, whose Luokka01 names that class.
    for (const ClassRow& r : rows) {
        l1.Append();
        l1.FieldByName("Koodi")->SetAsString(r.koodi);
        l1.FieldByName("Selite")->SetAsString("Luokka " + r.koodi);
        l1.FieldByName("Monivalinta")->SetAsBoolean(r.monivalinta);
        l1.Post();
        for (const QString& c : r.contents) {
            l2.Append();
            l2.FieldByName("Luokka01")->SetAsString(r.koodi);
            l2.FieldByName("Koodi")->SetAsString(c);
            l2.FieldByName("Selite")->SetAsString("Sisältö " + c);
            l2.Post();
        }
    }
}

void TstMcUpdAsi::addAsLuokka(const QString& no, const QString& l1, const QString& l2)
{
    TTable t(m_db->engine(), "ASLUOKKA");
    t.Open();
    t.Append();
    t.FieldByName("Asno")->SetAsString(PadAsNo(no));
    t.FieldByName("Luokka01")->SetAsString(l1);
    t.FieldByName("Luokka02")->SetAsString(l2);
    t.Post();
}

void TstMcUpdAsi::setCounter(int value)
{
    TTable t(m_db->engine(), "PARAM");
    t.Open();
    t.Append();
    t.FieldByName("Avain")->SetAsString("AsiNo");
    t.FieldByName("ArvoInt32")->SetAsInteger(value);
    t.Post();
}

Classes TstMcUpdAsi::storedClasses(const QString& no)
{
    Classes out;
    TTable t(m_db->engine(), "ASLUOKKA");
    // The index runs on customer, class and content, so the pairs come back sorted; the tests
    // compare against that order.
    t.SetIndexFieldNames("Asno;Luokka01;Luokka02");
    t.Open();
    t.SetRange({PadAsNo(no)}, {PadAsNo(no)});
    // IsEmpty is checked first so that an empty range ends the loop at once.
    for (t.First(); !t.IsEmpty() && !t.Eof(); t.Next())
        out.append({t.FieldByName("Luokka01")->AsString(), t.FieldByName("Luokka02")->AsString()});
    return out;
}

QString TstMcUpdAsi::storedText(const QString& table, const QString& no, const QString& field,
                                bool* found)
{
    TTable t(m_db->engine(), table);
    t.SetIndexFieldNames("AsNo");
    t.Open();
    // found tells a missing row from an empty field, since both return an empty string.
    const bool there = t.FindKey({PadAsNo(no)});
    if (found)
        *found = there;
    return there ? t.FieldByName(field)->AsString() : QString();
}

QVariant TstMcUpdAsi::storedValue(const QString& no, const QString& field)
{
    TTable t(m_db->engine(), "ASIAKAS");
    t.SetIndexFieldNames("AsNo");
    t.Open();
    // Value() keeps a null field null, which the birth-date and marketing tests need; a missing
    // row also gives an invalid QVariant.
    return t.FindKey({PadAsNo(no)}) ? t.FieldByName(field)->Value() : QVariant();
}

int TstMcUpdAsi::rows(const QString& table)
{
    TTable t(m_db->engine(), table);
    t.Open();
    // Counts the whole table, every customer together.
    return int(t.RecordCount());
}

std::unique_ptr<TMdiCUpdAsi> TstMcUpdAsi::makeWindow()
{
    // The window is shown and activated because the focus checks and key clicks in the tests need
    // an active window. A window that never becomes active only gives a warning.
    auto w = std::make_unique<TMdiCUpdAsi>(m_db->context());
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("window not active");
    return w;
}

void TstMcUpdAsi::typeNumberAndLeave(TMdiCUpdAsi* w, const QString& no)
{
    w->EdtAsNo()->setFocus();
    // Selecting first makes the typed keys replace any number already there. The Tab that follows
    // leaves the field, and leaving it is what makes the window look the number up: it loads a
    // stored customer or takes the number as new.
    w->EdtAsNo()->selectAll();
    QTest::keyClicks(w->EdtAsNo(), no);
    QTest::keyClick(w->EdtAsNo(), Qt::Key_Tab);
}

void TstMcUpdAsi::press(TMdiCUpdAsi* w, Press how)
{
    switch (how) {
    case Press::Return:
        // Return goes to whatever has focus and acts through the window's default button.
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        break;
    case Press::AltT: {
        // The button's accelerator clicks it after its pressed look: wait for the click.
        QSignalSpy clicked(w->BBtnTalleta(), &QPushButton::clicked);
        QTest::keyClick(w->focusWidget(), Qt::Key_T, Qt::AltModifier);
        // A failed QVERIFY here returns from press only; the calling test goes on and fails on its
        // own checks.
        QVERIFY(clicked.wait());
        break;
    }
    case Press::Click:
        QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
        break;
    }
}

// Returns the content item whose item data holds the class code in Qt::UserRole and the content
// code in Qt::UserRole + 1. Only the second level of the tree is searched, and callers use the
// result without a null check.
QTreeWidgetItem* TstMcUpdAsi::node(TMdiCUpdAsi* w, const QString& l1, const QString& l2)
{
    QTreeWidget* tree = w->OvcOutlineLuokka();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j) {
            QTreeWidgetItem* n = tree->topLevelItem(i)->child(j);
            if (n->data(0, Qt::UserRole).toString() == l1 &&
                n->data(0, Qt::UserRole + 1).toString() == l2)
                return n;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- states

void TstMcUpdAsi::stateTable_data()
{
    QTest::addColumn<QString>("typed"); // "" stays empty; "-" is "&Uusi" after a load
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("numberEnabled");
    QTest::addColumn<bool>("talleta");
    QTest::addColumn<bool>("poista");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<bool>("pages");
    // Rows: nothing typed; a free number; a stored number, also with blanks around it; U drawn
    // from counter 500, which gives the free 501; and Uusi after a load, which goes back to the
    // empty state.
    QTest::newRow("empty") << "" << false << true << false << false << "BBtnHaku" << false;
    QTest::newRow("new number") << "77" << false << true << true << false << "BBtnTalleta" << false;
    QTest::newRow("loaded") << "12" << true << false << true << true << "BBtnTalleta" << true;
    QTest::newRow("loaded by the number with blanks around")
        << " 12 " << true << false << true << true << "BBtnTalleta" << true;
    QTest::newRow("drawn number, free")
        << "u" << false << true << true << false << "BBtnTalleta" << false;
    QTest::newRow("Uusi after a load")
        << "-" << false << true << false << false << "BBtnHaku" << false;
}

void TstMcUpdAsi::stateTable()
{
    QFETCH(QString, typed);
    QFETCH(bool, loaded);
    QFETCH(bool, numberEnabled);
    QFETCH(bool, talleta);
    QFETCH(bool, poista);
    QFETCH(QString, defaultButton);
    QFETCH(bool, pages);
    addCustomer({.no = "12", .nimi = "Matti Meikäläinen"});
    setCounter(500);
    auto w = makeWindow();
    // "-" loads customer 12 and then presses Uusi.
    if (typed == "-") {
        typeNumberAndLeave(w.get(), "12");
        QVERIFY(w->RecordLoaded());
        QTest::mouseClick(w->BBtnUusi(), Qt::LeftButton);
    } else if (!typed.isEmpty()) {
        typeNumberAndLeave(w.get(), typed);
    }
    // Rules checked in every state: the number edit is locked only while a customer is loaded.
    // Talleta needs a number and Poista a loaded customer. Haku is the default button until a
    // number is entered. The first page is always current and enabled; pages 1 to 6 are enabled
    // only with a loaded customer.
    QCOMPARE(w->RecordLoaded(), loaded);
    QCOMPARE(w->EdtAsNo()->isEnabled(), numberEnabled);
    QCOMPARE(w->BBtnTalleta()->isEnabled(), talleta);
    QCOMPARE(w->BBtnPoista()->isEnabled(), poista);
    QVERIFY(w->defaultButton());
    QCOMPARE(w->defaultButton()->objectName(), defaultButton);
    QCOMPARE(w->OvcNotebook()->currentIndex(), 0);
    for (int i = 1; i < 7; ++i)
        QCOMPARE(w->OvcNotebook()->isTabEnabled(i), pages);
    QVERIFY(w->OvcNotebook()->isTabEnabled(0));
    if (typed == "u")
        QCOMPARE(w->EdtAsNo()->text(), QString("501"));
}

// U or the button draw the next number; the button does nothing while the edit holds text;
// without the counter the edit is emptied and nothing can be saved.
void TstMcUpdAsi::numberDrawnWithU()
{
    // Counter at 41: the first draw gives 42, which is free, and the next gives 43, which customer
    // 43 holds.
    setCounter(41);
    addCustomer({.no = "43", .nimi = "Jo olemassa"});
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "U");
    QCOMPARE(w->EdtAsNo()->text(), QString("42"));
    QVERIFY(!w->RecordLoaded());

    QTest::mouseClick(w->BBtnUusiAsNo(), Qt::LeftButton); // edit not empty
    QCOMPARE(w->EdtAsNo()->text(), QString("42"));
    // The click also wrote nothing.
    QCOMPARE(storedValue("43", "AsNimi"), QVariant("Jo olemassa"));

    // A drawn number that belongs to a customer loads it; after Uusi, Return on the focused
    // new-number button draws.
    QTest::mouseClick(w->BBtnUusi(), Qt::LeftButton);
    QCOMPARE(w->focusWidget(), w->BBtnUusiAsNo());
    QTest::keyClick(w->BBtnUusiAsNo(), Qt::Key_Return);
    QCOMPARE(w->EdtAsNo()->text(), QString("43"));
    QVERIFY(w->RecordLoaded());

    // Without any PARAM row there is no counter to draw from.
    QSqlQuery q(m_db->engine()->Database());
    QVERIFY(q.exec("DELETE FROM PARAM"));
    QTest::mouseClick(w->BBtnUusi(), Qt::LeftButton);
    QTest::mouseClick(w->BBtnUusiAsNo(), Qt::LeftButton);
    QCOMPARE(w->EdtAsNo()->text(), QString());
    QVERIFY(!w->BBtnTalleta()->isEnabled());
}

// ---------------------------------------------------------------- saving

void TstMcUpdAsi::unchangedSaveRewritesTimestamp()
{
    // The stamp is years back, so a rewritten AikaLeima from the current time is easy to tell
    // apart.
    const QDateTime old(QDate(2020, 1, 2), QTime(3, 4, 5));
    addCustomer({.no = "12",
                 .nimi = "Matti",
                 .postiNo = "00100",
                 .toimipaikka = "Helsinki",
                 .aikaLeima = old});
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    QVERIFY(w->RecordLoaded());
    QCOMPARE(w->focusWidget(), w->EdtAsNimi());
    QTest::keyClick(w->EdtAsNimi(), Qt::Key_Return); // Talleta is the default button
    const QDateTime stamp = storedValue("12", "AikaLeima").toDateTime();
    QVERIFY2(stamp > old.addYears(1), qPrintable(stamp.toString(Qt::ISODate)));
    QCOMPARE(storedValue("12", "AsNimi"), QVariant("Matti"));
    QCOMPARE(storedValue("12", "PostiToimiPaikka"), QVariant("Helsinki"));
    // addCustomer writes neither column, so these are the values the window saves by itself: a
    // share of 100 and the marketing box ticked.
    QCOMPARE(storedValue("12", "LaskutettuEdVuosi").toDouble(), 100.0);
    QCOMPARE(storedValue("12", "SaakoMarkkinoida").toInt(), 1);
    // After a good save the window is emptied for the next customer, with the focus on the
    // new-number button.
    QVERIFY(!w->RecordLoaded());
    QCOMPARE(w->EdtAsNo()->text(), QString());
    QCOMPARE(w->focusWidget(), w->BBtnUusiAsNo());
    QVERIFY(m_boxes.isEmpty());
}

void TstMcUpdAsi::emptyBirthDateLoadsEmptyAndCopyKeepsBank()
{
    // With saveData on, a save also writes the ZNetAsi copy.
    m_db->settings().saveData = true;
    {
        // A copy row exists for customer 5 but no ASIAKAS row, so the window takes 5 as new. The
        // save must update the copy's name and keep its Pankki, which the window never shows.
        TTable z(m_db->engine(), "ZNetAsi");
        z.Open();
        z.Append();
        z.FieldByName("AsNo")->SetAsString(PadAsNo("5"));
        z.FieldByName("AsNimi")->SetAsString("Vanha");
        z.FieldByName("Pankki")->SetAsString("Pankki Oy");
        z.Post();
    }
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "5");
    w->EdtAsNimi()->setText("Uusi asiakas");
    child<TDateEdit>(w.get(), "DEdtSyntymaAika")->setDate(QDate(1970, 5, 6));
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QCOMPARE(storedValue("5", "SyntymaAika").toDate(), QDate(1970, 5, 6));
    QCOMPARE(storedText("ZNetAsi", "5", "AsNimi"), QString("Uusi asiakas"));
    QCOMPARE(storedText("ZNetAsi", "5", "Pankki"), QString("Pankki Oy"));

    typeNumberAndLeave(w.get(), "5");
    auto* date = child<TDateEdit>(w.get(), "DEdtSyntymaAika");
    QCOMPARE(date->date(), QDate(1970, 5, 6));
    // Clearing the date and saving stores NULL; the reload shows an empty text and an invalid
    // date, not a default date.
    date->clearDate();
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QVERIFY(storedValue("5", "SyntymaAika").isNull());
    typeNumberAndLeave(w.get(), "5");
    QVERIFY(w->RecordLoaded());
    QCOMPARE(date->text(), QString());
    QVERIFY(!date->date().isValid());
    QVERIFY(m_boxes.isEmpty());
}

void TstMcUpdAsi::changedElsewhereWritesNothing_data()
{
    // True: customer 12 with class H/1 is loaded and then edited on another connection. False: 12
    // is typed as new, and another connection creates it before the save.
    QTest::addColumn<bool>("loadFirst");
    QTest::newRow("changed elsewhere after the load") << true;
    QTest::newRow("made elsewhere after the number was entered") << false;
}

void TstMcUpdAsi::changedElsewhereWritesNothing()
{
    QFETCH(bool, loadFirst);
    addClasses({{.koodi = "H", .monivalinta = true, .contents = {"1", "2"}}});
    if (loadFirst) {
        addCustomer({.no = "12", .nimi = "Alkuperäinen"});
        addAsLuokka("12", "H", "1");
    }
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    QCOMPARE(w->RecordLoaded(), loadFirst);

    // Another workstation saves meanwhile.
    auto other = m_db->openSecond();
    {
        TTable t(other.get(), "ASIAKAS");
        t.SetIndexFieldNames("AsNo");
        t.Open();
        if (loadFirst) {
            QVERIFY(t.FindKey({PadAsNo("12")}));
            t.Edit();
        } else {
            t.Append();
            t.FieldByName("AsNo")->SetAsString(PadAsNo("12"));
        }
        t.FieldByName("AsNimi")->SetAsString("Muualta");
        t.Post();
    }
    // The window changes the name and moves the class from H/1 to H/2, then saves from its now
    // stale view.
    w->EdtAsNimi()->setText("Tästä ikkunasta");
    node(w.get(), "H", "1")->setCheckState(0, Qt::Unchecked);
    node(w.get(), "H", "2")->setCheckState(0, Qt::Checked);
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);

    // Exactly one message, with that text. The name from the other connection and the classes from
    // before the load stay stored.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, QString("Tietuetta päivitetty muualta!"));
    QCOMPARE(storedValue("12", "AsNimi"), QVariant("Muualta"));
    QCOMPARE(storedClasses("12"), (loadFirst ? Classes{{"H", "1"}} : Classes{}));
    // The window keeps what it shows.
    QCOMPARE(w->EdtAsNimi()->text(), QString("Tästä ikkunasta"));
    QCOMPARE(w->RecordLoaded(), loadFirst);
}

void TstMcUpdAsi::failureHalfWayWritesNothing_data()
{
    // name: the save refuses the empty name. copy: the ZNetAsi table is dropped, so the save fails
    // on the copy after the customer and classes were written.
    QTest::addColumn<QString>("failure");
    QTest::newRow("empty name refused") << "name";
    QTest::newRow("copy table missing after customer and classes") << "copy";
}

// A save that fails after the customer row or its classes were written leaves the customer,
// its classes and its copy as they were.
void TstMcUpdAsi::failureHalfWayWritesNothing()
{
    QFETCH(QString, failure);
    addClasses({{.koodi = "H", .monivalinta = true, .contents = {"1", "2"}}});
    addCustomer({.no = "12", .nimi = "Ennallaan"});
    addAsLuokka("12", "H", "1");
    m_db->settings().saveData = true;
    if (failure == "copy")
        QVERIFY2(m_db->exec("DROP TABLE ZNetAsi"), qPrintable(m_db->error()));
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    QVERIFY(w->RecordLoaded());
    w->EdtAsNimi()->setText(failure == "name" ? QString() : QString("Muutettu"));
    node(w.get(), "H", "1")->setCheckState(0, Qt::Unchecked);
    node(w.get(), "H", "2")->setCheckState(0, Qt::Checked);
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);

    QCOMPARE(m_boxes.size(), 1); // the general error report
    QCOMPARE(m_boxes.first().icon, QMessageBox::Critical);
    // Both failures leave the stored name and class H/1 untouched. With the name refused, the copy
    // table is still there but holds no row.
    QCOMPARE(storedValue("12", "AsNimi"), QVariant("Ennallaan"));
    QCOMPARE(storedClasses("12"), (Classes{{"H", "1"}}));
    if (failure == "name")
        QCOMPARE(rows("ZNetAsi"), 0);
    QVERIFY(w->RecordLoaded());

    // The connection is usable again: a good save goes through.
    if (failure == "name") {
        // The window kept its class change, so this save writes H/2 along with the name and the
        // copy.
        w->EdtAsNimi()->setText("Korjattu");
        QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
        QCOMPARE(storedValue("12", "AsNimi"), QVariant("Korjattu"));
        QCOMPARE(storedClasses("12"), (Classes{{"H", "2"}}));
        QCOMPARE(storedText("ZNetAsi", "12", "AsNimi"), QString("Korjattu"));
    }
}

// ---------------------------------------------------------------- fields

void TstMcUpdAsi::missingGroupShowsDefaultAndSavesIt()
{
    addGroups({"A", "B", "C"});
    // customerGroup 1 selects index 1 of the combo, group B of A, B and C, and a new window shows
    // it.
    m_db->settings().customerGroup = 1;
    addCustomer({.no = "12", .nimi = "Ryhmätön", .ryhma = "ZZ"});
    addCustomer({.no = "13", .nimi = "Ryhmässä", .ryhma = "C"});
    auto w = makeWindow();
    auto* combo = child<QComboBox>(w.get(), "CBoxAsRyhma");
    QCOMPARE(combo->currentIndex(), 1);
    typeNumberAndLeave(w.get(), "13");
    QCOMPARE(combo->currentIndex(), 2);
    QTest::mouseClick(w->BBtnUusi(), Qt::LeftButton);
    QCOMPARE(combo->currentIndex(), 1);
    // Customer 12's group ZZ is not among the groups, so the combo shows the default, and the save
    // then writes B in place of ZZ.
    typeNumberAndLeave(w.get(), "12");
    QCOMPARE(combo->currentIndex(), 1);
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QCOMPARE(storedValue("12", "AsRyhma"), QVariant("B"));
}

void TstMcUpdAsi::companyNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("stored");
    // Rows: the number of a customer shows its name. A number with no customer shows no name but
    // is stored anyway. An empty edit is stored as fifteen blanks. Blanks around a number are
    // dropped before the lookup.
    QTest::newRow("a customer") << "900"
                                << "Yritys Oy" << PadAsNo("900");
    QTest::newRow("no customer") << "901"
                                 << "" << PadAsNo("901");
    QTest::newRow("empty") << ""
                           << "" << QString(15, u' ');
    QTest::newRow("a customer, blanks around") << " 900 "
                                               << "Yritys Oy" << PadAsNo("900");
}

void TstMcUpdAsi::companyNumber()
{
    QFETCH(QString, typed);
    QFETCH(QString, shownName);
    QFETCH(QString, stored);
    addCustomer({.no = "900", .nimi = "Yritys Oy"});
    addCustomer({.no = "12", .nimi = "Henkilö", .lasNo = "900"});
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    auto* number = child<QLineEdit>(w.get(), "EdtAsLasNo");
    auto* name = child<QLineEdit>(w.get(), "EdtYritysNimi");
    QCOMPARE(name->text(), QString("Yritys Oy"));
    number->setFocus();
    number->selectAll();
    // Delete after selectAll empties the edit even when the typed text is empty.
    QTest::keyClick(number, Qt::Key_Delete);
    QTest::keyClicks(number, typed);
    QTest::keyClick(number, Qt::Key_Tab);
    QCOMPARE(name->text(), shownName);
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QCOMPARE(storedValue("12", "AsLasNo").toString(), stored);
}

void TstMcUpdAsi::unchangedPostalCodeKeepsTypedOffice()
{
    {
        // POSTINRO maps 00100 to HELSINKI, so a lookup would overwrite the customer's Hki.
        TTable p(m_db->engine(), "POSTINRO");
        p.Open();
        p.Append();
        p.FieldByName("PostiNo")->SetAsString("00100");
        p.FieldByName("PostiToimiPaikka")->SetAsString("HELSINKI");
        p.Post();
    }
    addCustomer({.no = "12", .nimi = "Posti", .postiNo = "00100", .toimipaikka = "Hki"});
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    auto* code = child<QLineEdit>(w.get(), "EdtPostiNo");
    auto* office = child<QLineEdit>(w.get(), "EdtPostiToimiPaikka");
    office->setText("Helsinki keskusta");
    code->setFocus();
    // Leaving the code field with the code unchanged keeps the office as typed; only a changed
    // code looks the office up.
    QTest::keyClick(code, Qt::Key_Tab);
    QCOMPARE(office->text(), QString("Helsinki keskusta"));
    // A changed code looks the office up; an unknown one empties it.
    code->setFocus();
    code->selectAll();
    QTest::keyClicks(code, "99999");
    QTest::keyClick(code, Qt::Key_Tab);
    QCOMPARE(office->text(), QString());
    code->setFocus();
    code->selectAll();
    QTest::keyClicks(code, "00100");
    QTest::keyClick(code, Qt::Key_Tab);
    QCOMPARE(office->text(), QString("HELSINKI"));
}

// ---------------------------------------------------------------- classification

void TstMcUpdAsi::oneChoiceClassKeepsOneCheck()
{
    // K allows one content and M several; T has no contents at all but still shows as a class.
    addClasses({{.koodi = "K", .monivalinta = false, .contents = {"1", "2", "3"}},
                {.koodi = "M", .monivalinta = true, .contents = {"1", "2"}},
                {.koodi = "T", .monivalinta = true, .contents = {}}});
    auto w = makeWindow();
    QTreeWidget* tree = w->OvcOutlineLuokka();
    QVERIFY(tree->isVisible());
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(tree->topLevelItem(2)->childCount(), 0);
    typeNumberAndLeave(w.get(), "12");
    w->EdtAsNimi()->setText("Luokiteltu");
    node(w.get(), "K", "1")->setCheckState(0, Qt::Checked);
    // Checking K/3 unchecks K/1 because K allows one choice; the two M contents both stay checked.
    node(w.get(), "K", "3")->setCheckState(0, Qt::Checked);
    QCOMPARE(node(w.get(), "K", "1")->checkState(0), Qt::Unchecked);
    node(w.get(), "M", "1")->setCheckState(0, Qt::Checked);
    node(w.get(), "M", "2")->setCheckState(0, Qt::Checked);
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    // Stored in index order: K/3, M/1, M/2.
    QCOMPARE(storedClasses("12"), (Classes{{"K", "3"}, {"M", "1"}, {"M", "2"}}));
    // The reset clears every mark; the load shows them again.
    QVERIFY(w->checkedClasses().isEmpty());
    typeNumberAndLeave(w.get(), "12");
    QCOMPARE(w->checkedClasses().size(), 3);
}

void TstMcUpdAsi::twoStoredContentsShowTheLast()
{
    addClasses({{.koodi = "K", .monivalinta = false, .contents = {"1", "2"}}});
    addCustomer({.no = "12", .nimi = "Kaksi"});
    // A one-choice class stored with two contents: only the last in index order, K/2, shows as
    // checked, and the save drops K/1.
    addAsLuokka("12", "K", "1");
    addAsLuokka("12", "K", "2");
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    QCOMPARE(node(w.get(), "K", "1")->checkState(0), Qt::Unchecked);
    QCOMPARE(node(w.get(), "K", "2")->checkState(0), Qt::Checked);
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QCOMPARE(storedClasses("12"), (Classes{{"K", "2"}}));
}

void TstMcUpdAsi::removedContentDroppedAtNextSave()
{
    addClasses({{.koodi = "M", .monivalinta = true, .contents = {"1"}}});
    addCustomer({.no = "12", .nimi = "Vanha luokka"});
    addAsLuokka("12", "M", "1");
    addAsLuokka("12", "M", "9"); // content no longer there
    addAsLuokka("12", "X", "1"); // class no longer there
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    // A stored class shows only when both its class and its content are listed. The save writes
    // just what is shown, so M/9 and X/1 are gone afterwards.
    QCOMPARE(w->checkedClasses(), (QList<CustomerClass>{{"M", "1"}}));
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QCOMPARE(storedClasses("12"), (Classes{{"M", "1"}}));
}

void TstMcUpdAsi::emptyClassTableHidesTree()
{
    addCustomer({.no = "12", .nimi = "Luokaton"});
    addAsLuokka("12", "M", "1");
    auto w = makeWindow();
    // With no LUOKAT01 rows, the tree and its label are hidden and the window is NarrowWidth wide.
    QVERIFY(!w->classificationShown());
    QVERIFY(!w->OvcOutlineLuokka()->isVisible());
    QVERIFY(!child<QLabel>(w.get(), "LabelLuokitus")->isVisible());
    QCOMPARE(w->width(), TMdiCUpdAsi::NarrowWidth);
    typeNumberAndLeave(w.get(), "12");
    // Here a save leaves the stored class rows alone, unlike a shown tree, where unlisted rows are
    // dropped; a delete still removes them.
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QCOMPARE(storedClasses("12"), (Classes{{"M", "1"}}));
    typeNumberAndLeave(w.get(), "12");
    QTest::mouseClick(w->BBtnPoista(), Qt::LeftButton);
    QCOMPARE(storedClasses("12"), Classes{});
}

// ---------------------------------------------------------------- deleting

void TstMcUpdAsi::deleteKeepsContactLogAndCopy()
{
    addClasses({{.koodi = "M", .monivalinta = true, .contents = {"1"}}});
    addCustomer({.no = "12", .nimi = "Poistuva"});
    addCustomer({.no = "13", .nimi = "Naapuri"});
    addAsLuokka("12", "M", "1");
    addAsLuokka("13", "M", "1");
    const QString no = PadAsNo("12");
    const QString other = PadAsNo("13");
    // Both customers get an ASIMUIST row and an ASIYHTHE row keyed by their number; only 12 gets
    // an ASIYHTEYS row and a ZNetAsi copy.
    for (const QString& n : {no, other}) {
        QVERIFY(m_db->exec(
            QString("INSERT INTO ASIMUIST (AsNo, No) VALUES ('%1', '       1')").arg(n)));
        QVERIFY(
            m_db->exec(QString("INSERT INTO ASIYHTHE (No, YHNo) VALUES ('%1', '     1')").arg(n)));
    }
    QVERIFY(
        m_db->exec(QString("INSERT INTO ASIYHTEYS (AsNo, No) VALUES ('%1', '       1')").arg(no)));
    QVERIFY(
        m_db->exec(QString("INSERT INTO ZNetAsi (AsNo, AsNimi) VALUES ('%1', 'Kopio')").arg(no)));

    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    QTest::mouseClick(w->BBtnPoista(), Qt::LeftButton);
    // One confirmation, naming both number and name.
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(m_questions.first(),
             (QStringList{"Poistetaanko asiakkaan", "12 / Poistuva", "tiedot?"}));
    bool found = true;
    storedText("ASIAKAS", "12", "AsNimi", &found);
    QVERIFY(!found);
    QVERIFY(!w->RecordLoaded());
    QCOMPARE(storedClasses("12"), Classes{});
    // The delete takes only the customer and its classes. The neighbour's class, the contact rows
    // and the copy are all still there.
    QCOMPARE(storedClasses("13"), (Classes{{"M", "1"}}));
    QCOMPARE(rows("ASIMUIST"), 1);
    QCOMPARE(rows("ASIYHTHE"), 1);
    QCOMPARE(rows("ASIYHTEYS"), 1);
    QCOMPARE(rows("ZNetAsi"), 1);
}

void TstMcUpdAsi::shareOutOfRangeIsReported()
{
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    auto* share = child<TNumEdit>(w.get(), "OvcNEdtAsOsuus");
    share->setFocus();
    share->selectAll();
    // 150 is outside the share's range. The complaint arrives through the confirmation hook,
    // possibly queued, hence the waiting comparison.
    QTest::keyClicks(share, "150");
    QTest::keyClick(share, Qt::Key_Tab);
    QTRY_COMPARE(m_questions.size(), 1);
    QCOMPARE(m_questions.first().mid(0, 2),
             (QStringList{"Syötetty arvo on virheellinen:", "Arvon on oltava välillä: -1 - 101"}));
    // After the complaint the share is back at 100, its value before the edit.
    QCOMPARE(share->value(), 100.0);
    share->setFocus();
    share->selectAll();
    // A comma decimal is accepted: 55,5 gives 55.5.
    QTest::keyClicks(share, "55,5");
    QTest::keyClick(share, Qt::Key_Tab);
    QCOMPARE(share->value(), 55.5);
}

// ---------------------------------------------------------------- typed text and the save

// Return, Alt+T and a click on "Talleta" all act with the focus still in the field typed in:
// the save stores what the field shows, its exit handler run first.
void TstMcUpdAsi::typedTextTakenBySave_data()
{
    QTest::addColumn<TypedCase>("c");
    QTest::addColumn<Press>("how");
    // Five fields, each with a value its exit handler turns into what is stored: the postal code
    // stores the looked-up office in PostiToimiPaikka, the company number a padded number, and the
    // share goes to LaskutettuEdVuosi.
    const TypedCase cases[] = {
        {"OvcNEdtSaldo", "250", "Laskutettu", 250.0, {}},
        {"OvcNEdtAsOsuus", "55,5", "LaskutettuEdVuosi", 55.5, {}},
        {"DEdtSyntymaAika", "6.5.1970", "SyntymaAika", QDate(1970, 5, 6), {}},
        {"EdtPostiNo", "87100", "PostiToimiPaikka", "KAJAANI", {}},
        {"EdtAsLasNo", "900", "AsLasNo", PadAsNo("900"), {}},
    };
    const std::pair<Press, const char*> presses[] = {
        {Press::Return, "Return"}, {Press::AltT, "Alt+T"}, {Press::Click, "click"}};
    for (const TypedCase& c : cases) {
        // Each field is tried with each press, 5 × 3 = 15 rows, named by field and press.
        for (const auto& [how, name] : presses)
            QTest::addRow("%s, %s", c.field, name) << c << how;
    }
}

void TstMcUpdAsi::typedTextTakenBySave()
{
    QFETCH(TypedCase, c);
    QFETCH(Press, how);
    addCustomer({.no = "12", .nimi = "Matti", .postiNo = "00100", .toimipaikka = "Helsinki"});
    addCustomer({.no = "900", .nimi = "Yritys Oy"});
    {
        TTable t(m_db->engine(), "POSTINRO");
        t.Open();
        t.Append();
        t.FieldByName("PostiNo")->SetAsString("87100");
        t.FieldByName("PostiToimiPaikka")->SetAsString("KAJAANI");
        t.Post();
    }
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    QVERIFY(w->RecordLoaded());
    // TNumEdit and TDateEdit are found as QLineEdit here, the same way as the plain edits.
    auto* field = child<QLineEdit>(w.get(), c.field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, c.typed);
    press(w.get(), how);
    QCOMPARE(m_boxes.size(), 0);
    QCOMPARE(m_questions.size(), 0);
    QVERIFY(!w->RecordLoaded()); // cleared as after any good save
    const QVariant stored = storedValue("12", c.column);
    // Compared by the type of the expected value: as a double, as a date, or else as text.
    if (c.stored.typeId() == QMetaType::Double)
        QCOMPARE(stored.toDouble(), c.stored.toDouble());
    else if (c.stored.typeId() == QMetaType::QDate)
        QCOMPARE(stored.toDate(), c.stored.toDate());
    else
        QCOMPARE(stored.toString(), c.stored.toString());
}

// Text a field refuses stops the save however it was pressed: the field keeps the focus and
// what was typed, the user is told, nothing is written; Escape then shows the last good value.
void TstMcUpdAsi::refusedTextStopsTheSave_data()
{
    QTest::addColumn<TypedCase>("c");
    QTest::addColumn<Press>("how");
    // Refused texts: a balance of 999999, a share of 150 and an impossible date. stored is the
    // loaded value; shownAfter is what Escape brings back.
    const TypedCase cases[] = {
        {"OvcNEdtSaldo", "999999", "Laskutettu", 0.0, "0.00"},
        {"OvcNEdtAsOsuus", "150", "LaskutettuEdVuosi", 100.0, "100.00"},
        {"DEdtSyntymaAika", "32.13.1970", "SyntymaAika", QVariant(), ""},
    };
    const std::pair<Press, const char*> presses[] = {
        {Press::Return, "Return"}, {Press::AltT, "Alt+T"}, {Press::Click, "click"}};
    for (const TypedCase& c : cases) {
        for (const auto& [how, name] : presses)
            QTest::addRow("%s, %s", c.field, name) << c << how;
    }
}

void TstMcUpdAsi::refusedTextStopsTheSave()
{
    QFETCH(TypedCase, c);
    QFETCH(Press, how);
    const QDateTime old(QDate(2020, 1, 2), QTime(3, 4, 5));
    addCustomer({.no = "12", .nimi = "Matti", .aikaLeima = old});
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    QVERIFY(w->RecordLoaded());
    auto* field = child<QLineEdit>(w.get(), c.field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, c.typed);
    press(w.get(), how);

    // Exactly one complaint, either a message box or a confirmation, and its text must contain
    // virheellinen.
    QCOMPARE(m_boxes.size() + m_questions.size(), 1);
    const QString told = m_boxes.isEmpty() ? m_questions.first().join('|') : m_boxes.first().text;
    QVERIFY2(told.contains("virheellinen"), qPrintable(told));
    QVERIFY(w->RecordLoaded());
    // The unchanged stamp shows that nothing was written.
    QCOMPARE(storedValue("12", "AikaLeima").toDateTime(), old);
    QCOMPARE(w->focusWidget(), field);
    QCOMPARE(field->text(), c.typed);

    // Back to the last good value, and the save goes on with it.
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(field->text(), c.shownAfter);
    QVERIFY(w->RecordLoaded());
    // Return now saves with the restored value, which the column must then hold, and the complaint
    // count stays at one.
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!w->RecordLoaded());
    QVERIFY(storedValue("12", "AikaLeima").toDateTime() > old);
    const QVariant stored = storedValue("12", c.column);
    // The date's last good value is null; the number fields compare as doubles.
    if (c.stored.isNull())
        QVERIFY(stored.isNull());
    else
        QCOMPARE(stored.toDouble(), c.stored.toDouble());
    QCOMPARE(m_boxes.size() + m_questions.size(), 1);
}

void TstMcUpdAsi::refusedTextLetsUusiAndSulje_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("button");
    // Three fields by two buttons: six rows.
    for (const char* field : {"OvcNEdtSaldo", "OvcNEdtAsOsuus", "DEdtSyntymaAika"}) {
        for (const char* button : {"BBtnUusi", "BBtnExit"})
            QTest::addRow("%s, %s", field, button) << QString(field) << QString(button);
    }
}

// "Uusi" and "Sulje" act on refused text without a word about it.
void TstMcUpdAsi::refusedTextLetsUusiAndSulje()
{
    QFETCH(QString, field);
    QFETCH(QString, button);
    addCustomer({.no = "12", .nimi = "Matti"});
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    auto* edit = child<QLineEdit>(w.get(), qPrintable(field));
    edit->setFocus();
    edit->selectAll();
    // Text each field refuses, as the previous test shows for the same fields.
    QTest::keyClicks(edit, field == "DEdtSyntymaAika" ? "99.99" : "999999");
    QTest::mouseClick(child<QPushButton>(w.get(), qPrintable(button)), Qt::LeftButton);
    QCoreApplication::processEvents(); // a queued complaint would come now
    QCOMPARE(m_boxes.size(), 0);
    QCOMPARE(m_questions.size(), 0);
    if (button == "BBtnUusi") {
        QVERIFY(!w->RecordLoaded());
        QCOMPARE(w->EdtAsNo()->text(), QString());
    } else {
        // Sulje hides the window.
        QVERIFY(!w->isVisible());
    }
    QCOMPARE(storedValue("12", "AsNimi"), QVariant("Matti"));
}

// ---------------------------------------------------------------- numbers with blanks

void TstMcUpdAsi::numberBlanksRemovedWhereTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("stored number with a blank after") << "12 " << true;
    QTest::newRow("stored number with a blank before") << " 12" << true;
    QTest::newRow("new number with a blank after") << "77 " << false;
}

// A blank around a number (typed, or from a scanner) neither hides a stored customer nor
// goes into the stored number of a new one.
void TstMcUpdAsi::numberBlanksRemovedWhereTyped()
{
    QFETCH(QString, typed);
    QFETCH(bool, loaded);
    addCustomer({.no = "12", .nimi = "Matti"});
    // Rows are counted first, so the test can tell an update from a second customer.
    const int before = rows("ASIAKAS");
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), typed);
    QCOMPARE(w->RecordLoaded(), loaded);
    // The blanks are removed in the edit itself.
    QCOMPARE(w->EdtAsNo()->text(), typed.trimmed());
    if (!loaded) {
        w->EdtAsNimi()->setFocus();
        // A new customer needs a name before its save can go through.
        QTest::keyClicks(w->EdtAsNimi(), "Uusi");
    }
    QTest::keyClick(w->focusWidget(), Qt::Key_Return);
    QVERIFY(!w->RecordLoaded());
    // A loaded customer is rewritten and a new one adds one row; either way the trimmed number
    // finds the stored customer.
    QCOMPARE(rows("ASIAKAS"), loaded ? before : before + 1);
    bool found = false;
    storedText("ASIAKAS", typed.trimmed(), "AsNimi", &found);
    QVERIFY(found);
}

// A customer stored with a blank inside its padded number (by an older version) is found by
// the search; its save rewrites that row and never makes a second customer.
void TstMcUpdAsi::loadedCustomerSavedUnderItsStoredNumber()
{
    // Stored with a blank inside its padded number, where storedValue finds it under "123 ".
    addCustomer({.no = "123 ", .nimi = "Vanha"});
    QCOMPARE(storedValue("123 ", "AsNimi"), QVariant("Vanha"));
    auto w = makeWindow();
    // The lookup dialog picks its current row with Return. If the dialog is still open after that,
    // it is rejected so the test does not hang on it.
    w->LookUpHaku()->onShown = [](TFHaku* d) {
        QTest::keyClick(d->DBLookUp(), Qt::Key_Return);
        if (d->isVisible())
            d->reject();
    };
    QTest::mouseClick(w->BBtnHaku(), Qt::LeftButton);
    QVERIFY(w->RecordLoaded());
    QCOMPARE(w->EdtAsNimi()->text(), QString("Vanha"));
    w->EdtAsNimi()->setFocus();
    w->EdtAsNimi()->selectAll();
    QTest::keyClicks(w->EdtAsNimi(), "Uusi nimi");
    QTest::keyClick(w->EdtAsNimi(), Qt::Key_Return);
    QVERIFY(m_boxes.isEmpty());
    // Still one customer, now renamed.
    QCOMPARE(rows("ASIAKAS"), 1);
    QCOMPARE(storedValue("123 ", "AsNimi"), QVariant("Uusi nimi"));
}

// ---------------------------------------------------------------- classes, marketing

void TstMcUpdAsi::ticksOfEmptyWindowGoWhenCustomerLoads()
{
    addClasses({{.koodi = "H", .monivalinta = true, .contents = {"1", "2"}}});
    addCustomer({.no = "12", .nimi = "Luokaton"});
    auto w = makeWindow();
    // Ticked before any customer is loaded. Loading customer 12, which has no classes, clears the
    // tick, and the save writes none.
    node(w.get(), "H", "1")->setCheckState(0, Qt::Checked);
    typeNumberAndLeave(w.get(), "12");
    QVERIFY(w->RecordLoaded());
    QCOMPARE(node(w.get(), "H", "1")->checkState(0), Qt::Unchecked);
    QTest::keyClick(w->focusWidget(), Qt::Key_Return);
    QVERIFY(!w->RecordLoaded());
    QCOMPARE(storedClasses("12"), Classes{});
}

void TstMcUpdAsi::marketingPermissionKeptBySave_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("ticked");
    QTest::newRow("may be marketed (1)") << QVariant(1) << true;
    QTest::newRow("refused (2)") << QVariant(2) << false;
    // No answer reads as a yes, and a save writes the yes it showed.
    QTest::newRow("no answer (null)") << QVariant() << true;
}

// The box shows the stored permission, and a save that changes nothing else keeps it.
void TstMcUpdAsi::marketingPermissionKeptBySave()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, ticked);
    addCustomer({.no = "12", .nimi = "Matti"});
    {
        TTable t(m_db->engine(), "ASIAKAS");
        t.SetIndexFieldNames("AsNo");
        t.Open();
        QVERIFY(t.FindKey({PadAsNo("12")}));
        t.Edit();
        // Clear() makes the column NULL for the no-answer row.
        if (stored.isNull())
            t.FieldByName("SaakoMarkkinoida")->Clear();
        else
            t.FieldByName("SaakoMarkkinoida")->SetAsInteger(stored.toInt());
        t.Post();
    }
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    QVERIFY(w->RecordLoaded());
    QCOMPARE(child<QCheckBox>(w.get(), "ChkBoxMarkkinoida")->isChecked(), ticked);
    auto* phone = child<QLineEdit>(w.get(), "EdtPuhNo");
    phone->setFocus();
    QTest::keyClicks(phone, "0401234567");
    QTest::keyClick(phone, Qt::Key_Return);
    QVERIFY(!w->RecordLoaded());
    QCOMPARE(storedValue("12", "PuhNo"), QVariant("0401234567"));
    // A null permission comes back as 1.
    QCOMPARE(storedValue("12", "SaakoMarkkinoida").toInt(), stored.isNull() ? 1 : stored.toInt());
}

void TstMcUpdAsi::consentRecordedByTheWindow_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("spaces");
    QTest::addColumn<QString>("row"); // Lupa|Tapa of the one row the save adds; empty: none
    // spaces toggles the box, so an even count leaves it ticked. A new customer left alone gets a
    // default row, and any untick gets a withdrawal. A new customer ticked back is recorded from
    // the window. An existing customer whose box ends as it was loaded gets no row.
    QTest::newRow("new customer, box as it came") << false << 0 << "1|oletus";
    QTest::newRow("new customer, box unticked") << false << 1 << "2|asiakasikkuna";
    QTest::newRow("new customer, box unticked and ticked again") << false << 2 << "1|asiakasikkuna";
    QTest::newRow("customer unticks the box") << true << 1 << "2|asiakasikkuna";
    QTest::newRow("customer saved, box as it was") << true << 0 << "";
    QTest::newRow("customer unticks and ticks again") << true << 2 << "";
}

// Ticking or unticking the box adds a consent row with the save, by the logged-in user; a new
// customer whose box nobody touched is recorded as the default. The window then shows the
// latest change beside the box.
void TstMcUpdAsi::consentRecordedByTheWindow()
{
    QFETCH(bool, existing);
    QFETCH(int, spaces);
    QFETCH(QString, row);
    m_db->context().login.loggedInUserId = "vastaanotto";
    if (existing)
        addCustomer({.no = "12", .nimi = "Matti"});
    auto w = makeWindow();
    typeNumberAndLeave(w.get(), "12");
    QCOMPARE(w->RecordLoaded(), existing);
    auto* name = child<QLineEdit>(w.get(), "EdtAsNimi");
    name->setFocus();
    // The existing customer already has a name, and typing an empty string changes nothing.
    QTest::keyClicks(name, existing ? "" : "Uusi asiakas");
    auto* box = child<QCheckBox>(w.get(), "ChkBoxMarkkinoida");
    box->setFocus();
    for (int i = 0; i < spaces; ++i)
        QTest::keyClick(box, Qt::Key_Space);
    QCOMPARE(box->isChecked(), spaces % 2 == 0);
    auto* phone = child<QLineEdit>(w.get(), "EdtPuhNo");
    phone->setFocus();
    QTest::keyClicks(phone, "0401234567");
    QTest::keyClick(phone, Qt::Key_Return);
    QVERIFY(!w->RecordLoaded());
    QCOMPARE(storedValue("12", "PuhNo"), QVariant("0401234567"));
    QCOMPARE(storedValue("12", "SaakoMarkkinoida").toInt(), spaces % 2 == 0 ? 1 : 2);

    QStringList got;
    QDate when;
    // Every row must carry the logged-in user; when keeps the date of the last row for the label
    // check.
    for (const consent::Change& c : consent::history(*m_db->engine(), PadAsNo("12"))) {
        got << QString::number(c.lupa) + '|' + c.tapa;
        QCOMPARE(c.tunnus, QString("vastaanotto"));
        when = c.aika.date();
    }
    QCOMPARE(got, row.isEmpty() ? QStringList() : QStringList{row});
    typeNumberAndLeave(w.get(), "12");
    QVERIFY(w->RecordLoaded());
    const QString shown = child<QLabel>(w.get(), "LblMarkkinointiLupa")->text();
    if (row.isEmpty()) {
        QCOMPARE(shown, QString());
    } else {
        // The label reads given or withdrawn, then the date as d.M.yyyy, then the user, with
        // (oletus) added for the default row; with no row the label is empty.
        QString expected = (row.startsWith('1') ? "Lupa annettu " : "Lupa peruttu ") +
                           when.toString("d.M.yyyy") + ", vastaanotto";
        if (row.endsWith("oletus"))
            expected += " (oletus)";
        QCOMPARE(shown, expected);
    }
}

// QTEST_MAIN builds a QApplication, which the widgets need.
QTEST_MAIN(TstMcUpdAsi)
#include "tst_mcupdasi.moc"
