// The parameter editor driven offscreen, on both engines: loading, saving, the checks against
// other workstations, the folder chooser, translation, the layout of the pages and the menu item.
#include "app/main.h"
#include "components/appmessagebox.h"
#include "components/errorreport.h"
#include "components/radiogroup.h"
#include "config/appcontext.h"
#include "db/table.h"
#include "paramrows.h"
#include "params/mcparam.h"
#include "testdb.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The one message the editor shows when a value changed elsewhere between loading and saving; the
// refusal tests compare m_boxes to a list of exactly this text, so any second box also fails them.
const QString kChanged = u"Tietuetta päivitetty muualta!"_s;

// What a control shows, as one text: an edit's or list's text, "1"/"0" for a switch, the item
// index of a radio group, the colour value of the colour box.
QString shown(QObject* control)
{
    // A radio group is read as its ItemIndex number, so the data tables give the RGrpNappi groups
    // as digits such as "2" rather than item captions.
    if (auto* group = qobject_cast<TRadioGroup*>(control))
        return QString::number(group->ItemIndex());
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* box = qobject_cast<QComboBox*>(control)) {
        // The colour box alone is read by its item data, not its caption: a stored 0xFF0000 is
        // expected as QString::number(0xFF0000), that is "16711680".
        if (box->objectName() == u"OvcColorCBoxKayty"_s)
            return box->currentData().toString();
        return box->currentText();
    }
    if (auto* check = qobject_cast<QCheckBox*>(control))
        return check->isChecked() ? u"1"_s : u"0"_s;
    // qFatal ends the whole run, so a data row that names a control of an unhandled type stops at
    // once instead of comparing an empty text.
    qFatal("no value for %s", qPrintable(control->objectName()));
}

// Enters `value` into a control in the form shown() gives.
void enter(QObject* control, const QString& value)
{
    if (auto* group = qobject_cast<TRadioGroup*>(control)) {
        group->SetItemIndex(value.toInt());
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(value);
    } else if (auto* box = qobject_cast<QComboBox*>(control)) {
        // Mirrors shown(): the colour box is searched by its integer data, and every other combo
        // by its visible text.
        const int i = box->objectName() == u"OvcColorCBoxKayty"_s ? box->findData(value.toInt())
                                                                  : box->findText(value);
        // With no matching item, an editable combo takes the raw text, so a row can enter a value
        // the list lacks and leave it to the save to parse; a fixed combo aborts the run instead.
        if (i >= 0)
            box->setCurrentIndex(i);
        else if (box->isEditable())
            box->setCurrentText(value);
        else
            qFatal("%s has no item %s", qPrintable(box->objectName()), qPrintable(value));
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        // Only "1" ticks; "0", an empty text or anything else unticks.
        check->setChecked(value == u"1"_s);
    } else {
        qFatal("cannot enter into %s", qPrintable(control->objectName()));
    }
}

// The database rows and Rimelko.ini that setUp writes before a window opens; Missing writes
// nothing, leaving the empty database and file state that init creates.
enum class Fixture
{
    Stored,     // every value set
    Missing,    // no PARAM rows, no Rimelko.ini
    NotNumbers, // values that are not numbers where numbers belong
};

} // namespace

// Registers the enum so QTest::addColumn<Fixture> and QFETCH can carry it through the data tables.
Q_DECLARE_METATYPE(Fixture)

class TestMcUpdParam : public QObject
{
    Q_OBJECT

private slots:
    // Run around every data row of every test, so each row gets a fresh database, message-box
    // hook, sound folder and MDI area.
    void init();
    void cleanup();

    // Each _data slot fills the table for the test of the same name, which then runs once per row.
    void clearScreenLoadsEveryValue_data();
    void clearScreenLoadsEveryValue();
    void saveWritesEachValue_data();
    void saveWritesEachValue();
    void changedElsewhereIsRefused_data();
    void changedElsewhereIsRefused();
    void missingRowIsInsertedWithItsDescription_data();
    void missingRowIsInsertedWithItsDescription();
    void rowCreatedElsewhereLosesTheInsert_data();
    void rowCreatedElsewhereLosesTheInsert();
    void invalidCustomerNumber_data();
    void invalidCustomerNumber();
    void missingCustomerCounter();
    void emptyAndOutOfRangeNumbers();
    void cardButtonGroupsKeepTheirOwnSwitches();
    void colourWrittenOnlyWhenChangedHere();
    void fingerUnchangedWritesNothing_data();
    void fingerUnchangedWritesNothing();
    void cardSwitchesFollowTheRun();
    void soundDirectoryThatDoesNotExistIsSavedEmpty();
    void soundDirectoryIsCheckedFromTheProgramDirectory_data();
    void soundDirectoryIsCheckedFromTheProgramDirectory();
    void folderChooser_data();
    void folderChooser();
    void folderChooserDialog();
    void twoWorkstationsSaveTheSameNumber();
    void translatedAtCreation();
    void exitClosesWithoutSaving();
    void failedConfigurationWriteGoesOn();
    void databaseErrorEndsTheSaveAndKeepsTheWindow();
    void databaseErrorMidwayWritesNoRowAndNoFile_data();
    void databaseErrorMidwayWritesNoRowAndNoFile();
    void everyControlVisibleAndUnclipped();
    void openedFromTheMenu();

private:
    // Must come before open(), because the window reads every value when it is built; changes made
    // after open() act as another workstation's.
    void setUp(Fixture fixture);
    void open();
    void save();
    // Looks up a named control of the current window and aborts if none exists, so a renamed
    // control fails loudly; it needs m_window to point at an open window.
    template <typename T = QObject> T* w(const QString& name) const
    {
        T* child = m_window->findChild<T*>(name);
        if (!child)
            qFatal("no %s", qPrintable(name));
        return child;
    }
    // Replaces the whole Rimelko.ini in the program directory, so keys left out of `content` are
    // absent afterwards.
    void writeIni(const QByteArray& content);
    // Reads one key through the application context and returns "<missing>" whenever ReadIni
    // leaves the value as it was.
    QString ini(const char* section, const char* key) const;
    // Reads PARAM with paramrows' own SQL on the test connection, so the editor's code is not used
    // to check itself.
    paramrows::Stored param(const QString& key) const
    {
        return paramrows::stored(m_db->engine(), key);
    }

    // Owns the database and its program directory; it is released last in cleanup().
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<QMdiArea> m_area;
    // Becomes null once the editor window is deleted, which is what every
    // QTRY_VERIFY(m_window.isNull()) waits for after a save or exit.
    QPointer<TMdiCUpdParam> m_window;
    // Text of each message box the hook intercepted, in order; tests compare it as a whole list.
    QStringList m_boxes;
    std::unique_ptr<ScopedMessageBoxHook> m_hook;
    // Wav folder under the program directory, created in init so the Stored fixture's sound
    // directory exists.
    QString m_soundDir;
};

void TestMcUpdParam::init()
{
    m_db = std::make_unique<TestDb>();
    // Opens the test database on whichever engine the run is set to use.
    TAVOLIN_OPEN_TEST_DB(*m_db);
    configureErrorReport(QString(), false);
    m_boxes.clear();
    // Answers every message box with Ok and records its text, so no box blocks an offscreen test
    // and each one can be checked afterwards.
    m_hook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes << r.text;
        return QMessageBox::Ok;
    });
    // Created before any window opens so that a save keeps this directory rather than writing it
    // empty, as it does for folders that do not exist.
    m_soundDir = m_db->programDir() + u"Wav"_s;
    QVERIFY(QDir().mkpath(m_soundDir));
    // Shown, and waited on until active, so that key clicks sent to the editor's controls reach
    // them.
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(1000, 800);
    m_area->show();
    QVERIFY(QTest::qWaitForWindowActive(m_area.get()));
}

void TestMcUpdParam::cleanup()
{
    // The area goes first, and with it the editor windows shown in it, before the message-box hook
    // and the database are released.
    m_area.reset();
    m_hook.reset();
    m_db.reset();
}

void TestMcUpdParam::writeIni(const QByteArray& content)
{
    QFile f(m_db->programDir() + u"Rimelko.ini"_s);
    // Truncate drops the previous content, so keys absent from the new text no longer exist in the
    // file.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QString TestMcUpdParam::ini(const char* section, const char* key) const
{
    // Placeholder that stays in place when ReadIni sets nothing; the sound-directory tests expect
    // it after a folder was written empty.
    QString value = u"<missing>"_s;
    m_db->context().ReadIni(QString::fromLatin1(section), QString::fromLatin1(key), &value);
    return value;
}

void TestMcUpdParam::setUp(Fixture fixture)
{
    // `kept` holds in-memory settings that the window shows alongside the PARAM rows and the ini
    // file.
    TDbEng* db = m_db->engine();
    FamilySettings& kept = m_db->settings();
    if (fixture == Fixture::Stored) {
        // A failed insert is recorded as a failure here, before the window loads a partial
        // fixture.
        QVERIFY(paramrows::put(db, u"AsiNo"_s, 1234));
        QVERIFY(paramrows::put(db, u"KausiVrk"_s, 3, u"desc"_s));
        QVERIFY(paramrows::put(db, u"KAikaRaja"_s, 30));
        QVERIFY(paramrows::put(db, u"VuoroNo"_s, 17));
        QVERIFY(paramrows::put(db, u"VuoroEnnen"_s, 2));
        QVERIFY(paramrows::put(db, u"VuoroAsNo"_s, 900));
        QVERIFY(paramrows::put(db, u"Color01"_s, 0xFF0000));
        QVERIFY(paramrows::put(db, u"KaynPv"_s, 21));
        QVERIFY(paramrows::put(db, u"Finger"_s, 1));
        // Pieces split on '~': per the loading table this row shows "AB" in EdtNappi01, the help
        // text in EdtOhje01, "5" in EdtArvo01, "Y" as a ticked CBoxSiirra01 and "N" as an unticked
        // CBoxNollaa01.
        QVERIFY(paramrows::put(db, u"CrdBtn01"_s, 2, u"AB~Aikaa lisätään yksi kuukausi.~5~Y~N"_s));
        QVERIFY(paramrows::put(db, u"CrdBtn02"_s, 0, u"CD~Help two~7~N~Y"_s));
        // Three pieces only: the two switch pieces are absent, and both boxes load unticked.
        QVERIFY(paramrows::put(db, u"CrdBtn03"_s, 3, u"EF~Help three~9"_s));
        // Eighteen digits, used by the row that checks a stored text is not cut on save.
        QVERIFY(paramrows::put(db, u"CashCard"_s, 0, u"123456789012345678"_s));
        // MaxTimeForward=abc is not a number and loads as "1000"; the lower-case "porttiserveri"
        // still selects "PorttiServerin kautta", and CardPrice=no leaves ChkBoxHinta unticked.
        writeIni("[RS232C]\nCommPort=3\n"
                 "[Video]\nPicturesPerSeries=4\nTimeBetweenPictures=250\n"
                 "[Defaults]\nCashCustomerName=Kassa\nPrinterNode=node1\n"
                 "PrinterNodeVia=porttiserveri\nMaxReservations=50\nMaxTimeForward=abc\n"
                 "LastCardID=77\nCardChanges=Yes\nCardPrice=no\n");
        // These values are not in the ini text above; the window loads them from the in-memory
        // settings, for example eKirjeFont 4, which shows "Courier Italic (10-pitch)".
        kept.soundCard = true;
        kept.soundDir = m_soundDir;
        kept.eKirjeFile = u"/var/tmp/eKirje.txt"_s;
        kept.labelFile = u"/var/tmp/Tarra.txt"_s;
        kept.eKirjeFont = 4;
        kept.eKirjeCharacterSet = 1;
        kept.eMailSend = true;
        kept.stretch = true;
        kept.company = false;
        kept.externalInfo = true;
        kept.maxPictures = 250;
    } else if (fixture == Fixture::NotNumbers) {
        // A NULL number with a text: the colour box falls back to 255 and EdtKaynnistaPv to an
        // empty text, per the "not numbers" rows.
        QVERIFY(paramrows::put(db, u"Color01"_s, QVariant(), u"x"_s));
        QVERIFY(paramrows::put(db, u"KaynPv"_s, QVariant()));
        // No number but a full definition: the radio group falls back to 1, while the text still
        // gives "a" and two ticked switches.
        QVERIFY(paramrows::put(db, u"CrdBtn01"_s, QVariant(), u"a~b~c~Y~Y"_s));
        // Every numeric ini value is unparsable; CommPort=x loads as Com2, the same default as
        // when the file is absent.
        writeIni("[RS232C]\nCommPort=x\n[Video]\nPicturesPerSeries=y\nTimeBetweenPictures=z\n"
                 "[Defaults]\nMaxReservations=q\nPrinterNodeVia=Vahti\n");
    }
}

void TestMcUpdParam::open()
{
    // The window reads every value while it is built, from the same context the test database
    // fills.
    m_window = new TMdiCUpdParam(m_db->context());
    m_window->showInArea(m_area.get());
    QVERIFY(m_window->isVisible());
}

void TestMcUpdParam::save()
{
    // Clicked with the mouse so the save takes the same path as a user's press; the button being
    // enabled is checked first.
    auto* talleta = w<QPushButton>(u"BBtnTalleta"_s);
    QVERIFY(talleta->isEnabled());
    QTest::mouseClick(talleta, Qt::LeftButton);
}

// --- Loading ------------------------------------------------------------------------------------

void TestMcUpdParam::clearScreenLoadsEveryValue_data()
{
    // Each row names a fixture, a control's objectName and the text shown() must return for it.
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected");
    // One row per control, named "fixture: control", so a failure points at a single value.
    const auto rows = [](const char* name, Fixture f,
                         const QList<std::pair<QString, QString>>& values) {
        for (const auto& [control, expected] : values)
            QTest::addRow("%s: %s", name, qPrintable(control)) << f << control << expected;
    };
    // Everything set: each value must come from the PARAM rows, the ini file or the in-memory
    // settings written by setUp.
    rows("stored", Fixture::Stored,
         {{u"EdtAsiNo"_s, u"1234"_s},
          {u"CBoxPort"_s, u"Com3"_s},
          {u"EdtKuvia"_s, u"4"_s},
          {u"EdtAika"_s, u"250"_s},
          {u"CBoxAanikortti"_s, u"Kyllä"_s},
          {u"EdtEPSTiedosto"_s, u"/var/tmp/eKirje.txt"_s},
          {u"EdtTiedosto"_s, u"/var/tmp/Tarra.txt"_s},
          {u"CBoxEPSFont"_s, u"Courier Italic (10-pitch)"_s},
          {u"CBoxEPSMerkisto"_s, u"Windows"_s},
          {u"EdtKausiVrk"_s, u"3"_s},
          {u"EdtKAikaRaja"_s, u"30"_s},
          {u"EdtVuoroNo"_s, u"17"_s},
          {u"EdtVuoroEnPv"_s, u"2"_s},
          {u"EdtVuoroAsno"_s, u"900"_s},
          {u"EdtKasAsNimi"_s, u"Kassa"_s},
          {u"EdtLippuPrNode"_s, u"node1"_s},
          {u"CBoxLippuPrKytketty"_s, u"PorttiServerin kautta"_s},
          {u"EdtMaxReservations"_s, u"50"_s},
          {u"EdtMaxTimeForward"_s, u"1000"_s},
          {u"ChkBoxEMail"_s, u"1"_s},
          {u"ChkBoxKutistaKuva"_s, u"1"_s},
          {u"ChkBoxAsYri"_s, u"0"_s},
          {u"ChkBoxAsLisatieto"_s, u"1"_s},
          {u"ChkBoxCrdSeuranta"_s, u"1"_s},
          {u"ChkBoxHinta"_s, u"0"_s},
          {u"EdtLastCard"_s, u"77"_s},
          {u"OvcColorCBoxKayty"_s, QString::number(0xFF0000)},
          {u"EdtKaynnistaPv"_s, u"21"_s},
          {u"ChkBoxFinger"_s, u"1"_s},
          {u"EdtMaxPic"_s, u"250"_s},
          {u"RGrpNappi01"_s, u"2"_s},
          {u"EdtNappi01"_s, u"AB"_s},
          {u"EdtOhje01"_s, u"Aikaa lisätään yksi kuukausi."_s},
          {u"EdtArvo01"_s, u"5"_s},
          {u"CBoxSiirra01"_s, u"1"_s},
          {u"CBoxNollaa01"_s, u"0"_s},
          {u"RGrpNappi02"_s, u"0"_s},
          {u"EdtNappi02"_s, u"CD"_s},
          {u"CBoxSiirra02"_s, u"0"_s},
          {u"CBoxNollaa02"_s, u"1"_s},
          {u"RGrpNappi03"_s, u"3"_s},
          {u"EdtNappi03"_s, u"EF"_s},
          {u"EdtOhje03"_s, u"Help three"_s},
          {u"EdtArvo03"_s, u"9"_s},
          {u"CBoxSiirra03"_s, u"0"_s}, // three pieces only: both unticked
          {u"CBoxNollaa03"_s, u"0"_s},
          {u"EdtKassaKortti"_s, u"123456789012345678"_s}});
    // Nothing stored: the defaults, e.g. Com2, 700, the three default card buttons "1KK", "3KK"
    // and "K10", and empty edits where a value has no default.
    rows("missing", Fixture::Missing,
         {{u"EdtAsiNo"_s, u""_s},
          {u"CBoxPort"_s, u"Com2"_s},
          {u"EdtKuvia"_s, u"1"_s},
          {u"EdtAika"_s, u"700"_s},
          {u"CBoxAanikortti"_s, u"Ei"_s},
          {u"CBoxEPSFont"_s, u"Gothic Text (10-pitch)"_s},
          {u"CBoxEPSMerkisto"_s, u"Dos"_s},
          {u"EdtKausiVrk"_s, u"-1"_s},
          {u"EdtKAikaRaja"_s, u"0"_s},
          {u"EdtVuoroNo"_s, u"0"_s},
          {u"EdtVuoroEnPv"_s, u"1"_s},
          {u"EdtVuoroAsno"_s, u"0"_s},
          {u"EdtKasAsNimi"_s, u"Kassa-asiakas"_s},
          {u"EdtLippuPrNode"_s, u""_s},
          {u"CBoxLippuPrKytketty"_s, u"VahtiServerin kautta"_s},
          {u"EdtMaxReservations"_s, u""_s},
          {u"EdtMaxTimeForward"_s, u""_s},
          {u"ChkBoxEMail"_s, u"0"_s},
          {u"ChkBoxCrdSeuranta"_s, u"0"_s},
          {u"ChkBoxHinta"_s, u"0"_s},
          {u"EdtLastCard"_s, u""_s},
          {u"OvcColorCBoxKayty"_s, u"255"_s},
          {u"EdtKaynnistaPv"_s, u""_s},
          {u"ChkBoxFinger"_s, u"0"_s},
          {u"EdtMaxPic"_s, u"100"_s},
          {u"RGrpNappi01"_s, u"1"_s},
          {u"EdtNappi01"_s, u"1KK"_s},
          {u"EdtOhje01"_s, u"Aikaa lisätään yksi kuukausi."_s},
          {u"EdtArvo01"_s, u"1"_s},
          {u"RGrpNappi02"_s, u"1"_s},
          {u"EdtNappi02"_s, u"3KK"_s},
          {u"EdtOhje02"_s, u"Aikaa lisätään 3 kuukautta."_s},
          {u"EdtArvo02"_s, u"3"_s},
          {u"RGrpNappi03"_s, u"3"_s},
          {u"EdtNappi03"_s, u"K10"_s},
          {u"EdtOhje03"_s, u"Määrään lisätän 10 kpl."_s},
          {u"EdtArvo03"_s, u"10"_s},
          {u"CBoxSiirra03"_s, u"0"_s},
          {u"EdtKassaKortti"_s, u""_s}});
    // Unparsable values fall back like missing ones, except EdtMaxReservations, which shows "1000"
    // here while an absent key shows an empty edit.
    rows("not numbers", Fixture::NotNumbers,
         {{u"CBoxPort"_s, u"Com2"_s},
          {u"EdtKuvia"_s, u"1"_s},
          {u"EdtAika"_s, u"700"_s},
          {u"EdtMaxReservations"_s, u"1000"_s},
          {u"CBoxLippuPrKytketty"_s, u"VahtiServerin kautta"_s},
          {u"OvcColorCBoxKayty"_s, u"255"_s},
          {u"EdtKaynnistaPv"_s, u""_s},
          {u"RGrpNappi01"_s, u"1"_s},
          {u"EdtNappi01"_s, u"a"_s},
          {u"CBoxSiirra01"_s, u"1"_s},
          {u"CBoxNollaa01"_s, u"1"_s}});
}

void TestMcUpdParam::clearScreenLoadsEveryValue()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, control);
    QFETCH(QString, expected);
    setUp(fixture);
    open();
    // w() with the default QObject type suits shown(), which chooses how to read by the control's
    // real class.
    QCOMPARE(shown(w(control)), expected);
    // Loading alone must raise no message box, even when values are missing or not numbers.
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(w<QPushButton>(u"BBtnTalleta"_s)->isEnabled());
    // The save button is the default button, so Enter saves.
    QCOMPARE(m_window->defaultButton(), w<QPushButton>(u"BBtnTalleta"_s));
}

// --- Saving -------------------------------------------------------------------------------------

void TestMcUpdParam::saveWritesEachValue_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("value");
    // Space-separated: "param KEY number|text" checks one PARAM column, "ini SECTION KEY" one file
    // value.
    QTest::addColumn<QString>("target"); // "param KEY number|text" or "ini SECTION KEY"
    QTest::addColumn<QString>("expected");
    const auto row = [](const QString& control, const QString& value, const QString& target,
                        const QString& expected) {
        // Named "control -> target", which keeps CBoxPort's three rows apart by nothing but their
        // order; QTest accepts such repeated names.
        QTest::addRow("%s -> %s", qPrintable(control), qPrintable(target))
            << control << value << target << expected;
    };
    row(u"EdtAsiNo"_s, u"2000"_s, u"param AsiNo number"_s, u"2000"_s);
    row(u"EdtKausiVrk"_s, u"5"_s, u"param KausiVrk number"_s, u"5"_s);
    row(u"EdtKAikaRaja"_s, u"45"_s, u"param KAikaRaja number"_s, u"45"_s);
    row(u"EdtVuoroNo"_s, u"18"_s, u"param VuoroNo number"_s, u"18"_s);
    row(u"EdtVuoroEnPv"_s, u"-1"_s, u"param VuoroEnnen number"_s, u"-1"_s);
    row(u"EdtVuoroAsno"_s, u"901"_s, u"param VuoroAsNo number"_s, u"901"_s);
    row(u"CBoxPort"_s, u"Com4"_s, u"ini RS232C CommPort"_s, u"4"_s);
    // An editable text that is not a port name falls back to port 2, as in the "not numbers" load.
    row(u"CBoxPort"_s, u"comx"_s, u"ini RS232C CommPort"_s, u"2"_s);
    row(u"CBoxPort"_s, u"LPT1"_s, u"ini RS232C CommPort"_s, u"3"_s); // not a port: unchanged
    row(u"CBoxAanikortti"_s, u"Ei"_s, u"ini Sound SoundCard"_s, u"No"_s);
    // Leading and trailing spaces are trimmed before the file name is written.
    row(u"EdtEPSTiedosto"_s, u"  /x/e.txt "_s, u"ini eKirje File"_s, u"/x/e.txt"_s);
    row(u"EdtTiedosto"_s, u"/x/t.txt"_s, u"ini Label File"_s, u"/x/t.txt"_s);
    // The font's caption is stored as its number in the list, here 8.
    row(u"CBoxEPSFont"_s, u"Gothic Bold (12-pitch)"_s, u"ini eKirje Font"_s, u"8"_s);
    row(u"CBoxEPSMerkisto"_s, u"Dos"_s, u"ini eKirje CharacterSet"_s, u"0"_s);
    row(u"ChkBoxKutistaKuva"_s, u"0"_s, u"ini Video Stretch"_s, u"No"_s);
    row(u"ChkBoxAsYri"_s, u"1"_s, u"ini Video Company"_s, u"Yes"_s);
    row(u"ChkBoxAsLisatieto"_s, u"0"_s, u"ini Video ExternalInfo"_s, u"No"_s);
    row(u"ChkBoxEMail"_s, u"0"_s, u"ini Internet eMailSend"_s, u"No"_s);
    // Not a number: the default 100 is written, not the stored 250.
    row(u"EdtMaxPic"_s, u"abc"_s, u"ini Video MaxPictures"_s, u"100"_s);
    row(u"EdtKuvia"_s, u"x"_s, u"ini Video PicturesPerSeries"_s, u"1"_s);
    row(u"EdtAika"_s, u"300"_s, u"ini Video TimeBetweenPictures"_s, u"300"_s);
    row(u"EdtKasAsNimi"_s, u"Käteinen"_s, u"ini Defaults CashCustomerName"_s, u"Käteinen"_s);
    row(u"EdtLippuPrNode"_s, u"n2"_s, u"ini Defaults PrinterNode"_s, u"n2"_s);
    // The caption shown in the list is stored as a different word, "VahtiServeri".
    row(u"CBoxLippuPrKytketty"_s, u"VahtiServerin kautta"_s, u"ini Defaults PrinterNodeVia"_s,
        u"VahtiServeri"_s);
    // An empty edit writes the default 1000.
    row(u"EdtMaxReservations"_s, u""_s, u"ini Defaults MaxReservations"_s, u"1000"_s);
    row(u"EdtMaxTimeForward"_s, u"30"_s, u"ini Defaults MaxTimeForward"_s, u"30"_s);
    row(u"EdtLastCard"_s, u"12"_s, u"ini Defaults LastCardID"_s, u"12"_s);
    row(u"ChkBoxCrdSeuranta"_s, u"0"_s, u"ini Defaults CardChanges"_s, u"No"_s);
    row(u"ChkBoxHinta"_s, u"1"_s, u"ini Defaults CardPrice"_s, u"Yes"_s);
    row(u"OvcColorCBoxKayty"_s, u"255"_s, u"param Color01 number"_s, u"255"_s);
    row(u"EdtKaynnistaPv"_s, u"7"_s, u"param KaynPv number"_s, u"7"_s);
    row(u"ChkBoxFinger"_s, u"0"_s, u"param Finger number"_s, u"0"_s);
    row(u"RGrpNappi02"_s, u"3"_s, u"param CrdBtn02 number"_s, u"3"_s);
    // Only the help piece of the definition is replaced; the label, value and both switches are
    // rebuilt from the other controls.
    row(u"EdtOhje01"_s, u"Uusi ohje"_s, u"param CrdBtn01 text"_s, u"AB~Uusi ohje~5~Y~N"_s);
    // The three-piece definition gains both switch pieces when saved, "N" for Siirra and "Y" for
    // the ticked Nollaa.
    row(u"CBoxNollaa03"_s, u"1"_s, u"param CrdBtn03 text"_s, u"EF~Help three~9~N~Y"_s);
    // An unparsable value piece is saved as 0 inside the text.
    row(u"EdtArvo02"_s, u"x"_s, u"param CrdBtn02 text"_s, u"CD~Help two~0~N~Y"_s);
    row(u"EdtKassaKortti"_s, u"999"_s, u"param CashCard text"_s, u"999"_s);
}

void TestMcUpdParam::saveWritesEachValue()
{
    QFETCH(QString, control);
    QFETCH(QString, value);
    QFETCH(QString, target);
    QFETCH(QString, expected);
    setUp(Fixture::Stored);
    open();
    enter(w(control), value);
    save();
    // On failure the intercepted messages are printed, joined by newlines.
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
    // One press saves and closes.
    QTRY_VERIFY(m_window.isNull());

    // The target text picks where to look for the saved value.
    const QStringList t = target.split(u' ');
    if (t[0] == u"ini"_s) {
        QCOMPARE(ini(qPrintable(t[1]), qPrintable(t[2])), expected);
    } else {
        const paramrows::Stored s = param(t[1]);
        QVERIFY(s.exists);
        // Numbers are compared as text, so a stored 255 matches "255"; a NULL number would give an
        // empty text.
        QCOMPARE(t[2] == u"number"_s ? s.number.toString() : s.text, expected);
    }
}

// --- Other workstations -------------------------------------------------------------------------

void TestMcUpdParam::changedElsewhereIsRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("theirs");
    // Null means the other workstation changes the number; otherwise it writes this text and
    // leaves the number.
    QTest::addColumn<QString>("theirText"); // when given, the other one changes the text instead
    QTest::newRow("AsiNo") << u"AsiNo"_s << u"EdtAsiNo"_s << u"2000"_s << 1240 << QString();
    QTest::newRow("KausiVrk") << u"KausiVrk"_s << u"EdtKausiVrk"_s << u"4"_s << 8 << QString();
    QTest::newRow("KAikaRaja") << u"KAikaRaja"_s << u"EdtKAikaRaja"_s << u"31"_s << 60 << QString();
    // Theirs equals what is typed here and it is still refused: the save compares the stored value
    // with the loaded 17, not with the new one.
    QTest::newRow("VuoroNo") << u"VuoroNo"_s << u"EdtVuoroNo"_s << u"18"_s << 18 << QString();
    QTest::newRow("VuoroEnnen") << u"VuoroEnnen"_s << u"EdtVuoroEnPv"_s << u"5"_s << 3 << QString();
    QTest::newRow("VuoroAsNo") << u"VuoroAsNo"_s << u"EdtVuoroAsno"_s << u"1"_s << 2 << QString();
    QTest::newRow("KaynPv") << u"KaynPv"_s << u"EdtKaynnistaPv"_s << u"3"_s << 14 << QString();
    QTest::newRow("CrdBtn01") << u"CrdBtn01"_s << u"RGrpNappi01"_s << u"3"_s << 1 << QString();
    QTest::newRow("CrdBtn03") << u"CrdBtn03"_s << u"EdtNappi03"_s << u"ZZ"_s << 0 << QString();
    // Same as the VuoroNo row: typed and theirs are both 0, against a loaded 1.
    QTest::newRow("Finger") << u"Finger"_s << u"ChkBoxFinger"_s << u"0"_s << 0 << QString();
    // Their number stays 0, as stored, so only the text differs from what was loaded.
    QTest::newRow("CrdBtn02, their text")
        << u"CrdBtn02"_s << u"EdtOhje02"_s << u"Mine"_s << 0 << u"XY~Theirs~7~N~N"_s;
    QTest::newRow("CashCard, their text")
        << u"CashCard"_s << u"EdtKassaKortti"_s << u"555"_s << 0 << u"OTHER"_s;
}

// Another workstation saves the value between this window's loading and saving: the value is
// refused with its message and left as the other one stored it; everything else is saved.
void TestMcUpdParam::changedElsewhereIsRefused()
{
    QFETCH(QString, key);
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(int, theirs);
    QFETCH(QString, theirText);
    setUp(Fixture::Stored);
    open();
    // The text expected after the refusal: the loaded text when they change the number, theirs
    // when they change the text.
    const QString textBefore = theirText.isNull() ? param(key).text : theirText;

    // A separate connection standing for another workstation; its writes happen after the window
    // has loaded.
    std::unique_ptr<TDbEng> other = m_db->openSecond();
    if (theirText.isNull())
        QVERIFY(paramrows::setNumber(other.get(), key, theirs));
    else
        QVERIFY(paramrows::setText(other.get(), key, theirText));

    enter(w(control), typed);
    // Values saved besides: a shared number and a configuration value.
    const bool vuoroAsNoIsTheOne = key == u"VuoroAsNo"_s;
    enter(w(vuoroAsNoIsTheOne ? u"EdtVuoroNo"_s : u"EdtVuoroAsno"_s), u"555"_s);
    enter(w(u"EdtLastCard"_s), u"55"_s);
    save();

    // Exactly one box: the refusal of the one changed value, and nothing for the rest.
    QCOMPARE(m_boxes, QStringList{kChanged});
    const paramrows::Stored after = param(key);
    // For the text rows `theirs` is 0, the number already stored, so both kinds of row check the
    // number is left as stored.
    QCOMPARE(after.number, QVariant(theirs));
    QCOMPARE(after.text, textBefore);
    // Saved although another value of the same press was refused.
    QCOMPARE(param(vuoroAsNoIsTheOne ? u"VuoroNo"_s : u"VuoroAsNo"_s).number, QVariant(555));
    QCOMPARE(ini("Defaults", "LastCardID"), u"55"_s);
    // Even after a refusal the press saves the rest and closes the window.
    QTRY_VERIFY(m_window.isNull());
}

void TestMcUpdParam::missingRowIsInsertedWithItsDescription_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    // The description text an inserted row gets when the window creates it.
    QTest::newRow("KausiVrk") << u"KausiVrk"_s << u"EdtKausiVrk"_s << u"4"_s << 4
                              << u"Määrä, jonka pääsee kausikortilla/vuorokausi."_s;
    QTest::newRow("KAikaRaja") << u"KAikaRaja"_s << u"EdtKAikaRaja"_s << u"10"_s << 10
                               << u"Aikaraja, jona kausikortilla ei pääse uudelleen sisään."_s;
    QTest::newRow("VuoroNo") << u"VuoroNo"_s << u"EdtVuoroNo"_s << u"0"_s << 0
                             << u"Varauksen vuoronumero."_s;
    QTest::newRow("VuoroEnnen")
        << u"VuoroEnnen"_s << u"EdtVuoroEnPv"_s << u"1"_s << 1
        << u"Päälekkäisen vuoron etsiminen aloitetaan x päivää ennen perustettavaa vuoroa."_s;
    QTest::newRow("VuoroAsNo") << u"VuoroAsNo"_s << u"EdtVuoroAsno"_s << u"8"_s << 8
                               << u"Varauskirjan oletusasiakasnumero (ei vakio asiakas)."_s;
    QTest::newRow("KaynPv") << u"KaynPv"_s << u"EdtKaynnistaPv"_s << u"9"_s << 9
                            << u"Huomio, käynnistä x päivää."_s;
    QTest::newRow("Color01") << u"Color01"_s << u"OvcColorCBoxKayty"_s << QString::number(0xFF0000)
                             << 0xFF0000 << u"Seurantaikkunan huomioväri."_s;
    QTest::newRow("Finger") << u"Finger"_s << u"ChkBoxFinger"_s << u"1"_s << 1
                            << u"Sormenjälkitunnistus."_s;
    // The radio group's default 1 becomes the number, and the text is built from the default label
    // and help with the typed value 3 and both switches "N".
    QTest::newRow("CrdBtn02 with its definition") << u"CrdBtn02"_s << u"EdtArvo02"_s << u"3"_s << 1
                                                  << u"3KK~Aikaa lisätään 3 kuukautta.~3~N~N"_s;
    // The cash card's text is the typed value itself, with the number 0.
    QTest::newRow("CashCard") << u"CashCard"_s << u"EdtKassaKortti"_s << u"77001"_s << 0
                              << u"77001"_s;
}

void TestMcUpdParam::missingRowIsInsertedWithItsDescription()
{
    QFETCH(QString, key);
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(int, number);
    QFETCH(QString, text);
    // No setUp: every row and the ini file are absent, so the window shows defaults and an empty
    // EdtAsiNo.
    open();
    enter(w(control), typed);
    save();
    // No counter row, an empty number.
    QCOMPARE(m_boxes, QStringList{u"Virheellinen asiakasnumero!"_s});
    // Absent at load, the row is inserted by the save with the typed number and its text.
    const paramrows::Stored s = param(key);
    QVERIFY(s.exists);
    QCOMPARE(s.number, QVariant(number));
    QCOMPARE(s.text, text);
}

void TestMcUpdParam::rowCreatedElsewhereLosesTheInsert_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("theirs");
    // Even the value this window showed for the missing row: the row is not the one it saw.
    QTest::newRow("KausiVrk, their value as shown") << u"KausiVrk"_s << u"EdtKausiVrk"_s << -1;
    QTest::newRow("VuoroNo") << u"VuoroNo"_s << u"EdtVuoroNo"_s << 40;
    QTest::newRow("KaynPv") << u"KaynPv"_s << u"EdtKaynnistaPv"_s << 14;
    QTest::newRow("CrdBtn01") << u"CrdBtn01"_s << u"EdtNappi01"_s << 1;
}

void TestMcUpdParam::rowCreatedElsewhereLosesTheInsert()
{
    QFETCH(QString, key);
    QFETCH(QString, control);
    QFETCH(int, theirs);
    // A loaded customer number keeps EdtAsiNo valid, so the only box left is the conflict message.
    QVERIFY(paramrows::put(m_db->engine(), u"AsiNo"_s, 1));
    open();
    std::unique_ptr<TDbEng> other = m_db->openSecond();
    // Created by the other connection after the window loaded, with a number and text this window
    // never saw.
    QVERIFY(paramrows::put(other.get(), key, theirs, u"theirs"_s));
    enter(w(control), u"2"_s);
    // VuoroAsNo is also absent; nobody else creates it, so this window's insert of it goes
    // through.
    enter(w(u"EdtVuoroAsno"_s), u"6"_s);
    save();
    // The insert collides with the row created elsewhere and is reported as a change made
    // elsewhere.
    QCOMPARE(m_boxes, QStringList{kChanged});
    QCOMPARE(param(key).number, QVariant(theirs));
    QCOMPARE(param(key).text, u"theirs"_s);
    QCOMPARE(param(u"VuoroAsNo"_s).number, QVariant(6));
}

void TestMcUpdParam::invalidCustomerNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("letters") << u"12a"_s;
    QTest::newRow("empty") << u""_s;
    QTest::newRow("negative") << u"-3"_s;
    // 99999999999 is above 2147483647, the largest 32-bit signed integer.
    QTest::newRow("beyond 32 bits") << u"99999999999"_s;
}

void TestMcUpdParam::invalidCustomerNumber()
{
    QFETCH(QString, typed);
    setUp(Fixture::Stored);
    open();
    enter(w(u"EdtAsiNo"_s), typed);
    // Two more values, one in PARAM and one in the file, that must be saved despite the refused
    // customer number.
    enter(w(u"EdtVuoroNo"_s), u"30"_s);
    enter(w(u"EdtKasAsNimi"_s), u"Muu"_s);
    save();
    QCOMPARE(m_boxes, QStringList{u"Virheellinen asiakasnumero!"_s});
    // The refused number leaves the stored 1234 in place.
    QCOMPARE(param(u"AsiNo"_s).number, QVariant(1234));
    QCOMPARE(param(u"VuoroNo"_s).number, QVariant(30));
    QCOMPARE(ini("Defaults", "CashCustomerName"), u"Muu"_s);
    QTRY_VERIFY(m_window.isNull());
}

void TestMcUpdParam::missingCustomerCounter()
{
    // No row: nothing to store into, and none is created.
    open();
    // No setUp: the AsiNo row is absent at load.
    enter(w(u"EdtAsiNo"_s), u"10"_s);
    save();
    // Unlike the other keys, a missing AsiNo row gets this message and no insert.
    QCOMPARE(m_boxes, QStringList{u"Hakuavainta ei löydy!"_s});
    QVERIFY(!param(u"AsiNo"_s).exists);

    // A row that appeared after loading is another workstation's change.
    m_boxes.clear();
    // A second window; m_window now points at it, and it loads with AsiNo still absent.
    open();
    std::unique_ptr<TDbEng> other = m_db->openSecond();
    // The row appears after this window loaded, through the other connection.
    QVERIFY(paramrows::put(other.get(), u"AsiNo"_s, 50));
    enter(w(u"EdtAsiNo"_s), u"10"_s);
    save();
    // The row that is there now is not the one loaded, so the value is refused as changed
    // elsewhere.
    QCOMPARE(m_boxes, QStringList{kChanged});
    QCOMPARE(param(u"AsiNo"_s).number, QVariant(50));
}

void TestMcUpdParam::emptyAndOutOfRangeNumbers()
{
    setUp(Fixture::Stored);
    open();
    enter(w(u"EdtKausiVrk"_s), u""_s);      // not a number: skipped
    enter(w(u"EdtKAikaRaja"_s), u"x"_s);    // not a number: skipped
    enter(w(u"EdtVuoroNo"_s), u""_s);       // not a number: 0
    enter(w(u"EdtVuoroEnPv"_s), u"-5"_s);   // below -1: skipped
    enter(w(u"EdtVuoroAsno"_s), u"abc"_s);  // not a number: 0
    enter(w(u"EdtKaynnistaPv"_s), u"-2"_s); // below -1: skipped
    save();
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'|')));
    // Skipped entirely: both the number and the text of the row stay as stored.
    QCOMPARE(param(u"KausiVrk"_s).number, QVariant(3));
    QCOMPARE(param(u"KausiVrk"_s).text, u"desc"_s);
    QCOMPARE(param(u"KAikaRaja"_s).number, QVariant(30));
    // Unlike the two skipped keys above, VuoroNo and VuoroAsNo store 0 for a value that is not a
    // number.
    QCOMPARE(param(u"VuoroNo"_s).number, QVariant(0));
    QCOMPARE(param(u"VuoroEnnen"_s).number, QVariant(2));
    QCOMPARE(param(u"VuoroAsNo"_s).number, QVariant(0));
    QCOMPARE(param(u"KaynPv"_s).number, QVariant(21));
}

void TestMcUpdParam::cardButtonGroupsKeepTheirOwnSwitches()
{
    // Only the first and third definitions are stored; CrdBtn02 is absent and loads its defaults.
    QVERIFY(paramrows::put(m_db->engine(), u"CrdBtn01"_s, 1, u"A~B~1~Y~Y"_s));
    QVERIFY(paramrows::put(m_db->engine(), u"CrdBtn03"_s, 2, u"C~D~2~Y~Y"_s));
    open();
    // Both rows' "Y~Y" tick their own switches.
    for (const char* name : {"CBoxSiirra01", "CBoxNollaa01", "CBoxSiirra03", "CBoxNollaa03"})
        QVERIFY2(w<QCheckBox>(QLatin1String(name))->isChecked(), name);
    // The absent definition's switches stay unticked, not copied from the ticked groups around it.
    QVERIFY(!w<QCheckBox>(u"CBoxSiirra02"_s)->isChecked());
    QVERIFY(!w<QCheckBox>(u"CBoxNollaa02"_s)->isChecked());
    QCOMPARE(w<QLineEdit>(u"EdtNappi02"_s)->text(), u"3KK"_s);

    // Saved as the window shows them, each with its own switches.
    save();
    QCOMPARE(param(u"CrdBtn01"_s).text, u"A~B~1~Y~Y"_s);
    // The absent row is created from the defaults the window showed, with both switches "N".
    QCOMPARE(param(u"CrdBtn02"_s).text, u"3KK~Aikaa lisätään 3 kuukautta.~3~N~N"_s);
    QCOMPARE(param(u"CrdBtn03"_s).text, u"C~D~2~Y~Y"_s);
    QCOMPARE(param(u"CrdBtn03"_s).number, QVariant(2));
}

void TestMcUpdParam::colourWrittenOnlyWhenChangedHere()
{
    setUp(Fixture::Stored);
    open();
    std::unique_ptr<TDbEng> other = m_db->openSecond();
    // Changed after this window loaded; the colour is not touched here.
    QVERIFY(paramrows::setNumber(other.get(), u"Color01"_s, 0x00FF00));
    save();
    QCOMPARE(param(u"Color01"_s).number, QVariant(0x00FF00)); // not chosen here: theirs stays

    open();
    // This time the colour is chosen here after another change elsewhere; a colour chosen in the
    // window is written over what is stored, with no conflict box.
    QVERIFY(paramrows::setNumber(other.get(), u"Color01"_s, 0x000080));
    enter(w(u"OvcColorCBoxKayty"_s), QString::number(0x808080));
    save();
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(param(u"Color01"_s).number, QVariant(0x808080)); // chosen here: no check
}

void TestMcUpdParam::fingerUnchangedWritesNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("theirNumber"); // null: their number is not changed
    QTest::addColumn<QString>("theirText");    // null: their text is not changed
    QTest::addColumn<bool>("otherWindow");     // changed by a second window of this run
    QTest::newRow("Finger, another workstation")
        << u"Finger"_s << QVariant(0) << QString() << false;
    QTest::newRow("Finger, another window") << u"Finger"_s << QVariant(0) << QString() << true;
    QTest::newRow("CrdBtn03, another workstation")
        << u"CrdBtn03"_s << QVariant() << u"XY~Theirs~7~N~N"_s << false;
    QTest::newRow("CashCard, another workstation")
        << u"CashCard"_s << QVariant() << u"OTHER"_s << false;
    QTest::newRow("CashCard, another window") << u"CashCard"_s << QVariant() << u"OTHER"_s << true;
    // The long stored card number with no change anywhere: saving must leave it whole.
    QTest::newRow("CashCard longer than the edit, nobody else")
        << u"CashCard"_s << QVariant() << QString() << false;
}

// A value not touched in this window is not written: a change made elsewhere since loading
// stays, and a stored text is never cut.
void TestMcUpdParam::fingerUnchangedWritesNothing()
{
    QFETCH(QString, key);
    QFETCH(QVariant, theirNumber);
    QFETCH(QString, theirText);
    QFETCH(bool, otherWindow);
    setUp(Fixture::Stored);
    open();
    const paramrows::Stored before = param(key);
    // Either a second editor in this run or another connection changes the value after the first
    // window loaded.
    if (otherWindow) {
        // A second editor of this run changes the value by the keyboard and saves first.
        QPointer<TMdiCUpdParam> first = m_window;
        open();
        if (theirNumber.isValid()) {
            // Space toggles the switch, turning the stored 1 into the 0 that the row expects.
            QTest::keyClick(w<QCheckBox>(u"ChkBoxFinger"_s), Qt::Key_Space);
        } else {
            auto* edit = w<QLineEdit>(u"EdtKassaKortti"_s);
            // Ctrl+A selects the whole text so the typed text replaces it.
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, theirText);
        }
        save();
        QTRY_VERIFY(m_window.isNull());
        // The first window, still holding the values it loaded, is the one saved next.
        m_window = first;
    } else {
        std::unique_ptr<TDbEng> other = m_db->openSecond();
        if (theirNumber.isValid())
            QVERIFY(paramrows::setNumber(other.get(), key, theirNumber.toInt()));
        if (!theirText.isNull())
            QVERIFY(paramrows::setText(other.get(), key, theirText));
    }
    save(); // the value was not touched here
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'|')));
    const paramrows::Stored after = param(key);
    // Whatever the other side wrote stays, and what nobody changed keeps its loaded value.
    QCOMPARE(after.number, theirNumber.isValid() ? theirNumber : before.number);
    QCOMPARE(after.text, theirText.isNull() ? before.text : theirText);
}

void TestMcUpdParam::cardSwitchesFollowTheRun()
{
    setUp(Fixture::Stored); // the file says CardChanges Yes, CardPrice no
    open();
    QVERIFY(w<QCheckBox>(u"ChkBoxCrdSeuranta"_s)->isChecked());
    QVERIFY(!w<QCheckBox>(u"ChkBoxHinta"_s)->isChecked());
    // Both switches turned the opposite way from the file before saving.
    enter(w(u"ChkBoxCrdSeuranta"_s), u"0"_s);
    enter(w(u"ChkBoxHinta"_s), u"1"_s);
    save();
    QTRY_VERIFY(m_window.isNull());

    // Another program changes the file; this run shows what it saved itself.
    writeIni("[Defaults]\nCardChanges=Yes\nCardPrice=No\n");
    open();
    // The window shows what this run saved, not the new file: CardChanges unticked although the
    // file says Yes.
    QVERIFY(!w<QCheckBox>(u"ChkBoxCrdSeuranta"_s)->isChecked());
    QVERIFY(w<QCheckBox>(u"ChkBoxHinta"_s)->isChecked());
}

void TestMcUpdParam::soundDirectoryThatDoesNotExistIsSavedEmpty()
{
    setUp(Fixture::Stored);
    open();
    // Loaded from the in-memory setting that setUp made.
    QCOMPARE(w<QLineEdit>(u"EdtHakemisto"_s)->text(), m_soundDir);
    // A folder that does not exist under the program directory.
    enter(w(u"EdtHakemisto"_s), m_db->programDir() + u"NoSuchDir"_s);
    save();
    QCOMPARE(ini("Sound", "SoundDir"), u"<missing>"_s); // written empty
    // The in-memory setting is emptied as well as the file value.
    QVERIFY(m_db->context().settings.soundDir.isEmpty());

    open();
    enter(w(u"EdtHakemisto"_s), m_soundDir);
    save();
    // An existing folder is written as typed and kept in memory too.
    QCOMPARE(ini("Sound", "SoundDir"), m_soundDir);
    QCOMPARE(m_db->context().settings.soundDir, m_soundDir);
}

void TestMcUpdParam::folderChooser_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("answer");
    // The folder exists, so it is offered as the start, and the chosen answer replaces the text.
    QTest::newRow("existing folder preselected, one chosen") << true << u"/chosen"_s;
    QTest::newRow("missing folder not preselected") << false << u"/chosen"_s;
    // An empty answer stands for a cancelled choice and keeps the text.
    QTest::newRow("cancelled keeps the text") << true << QString();
}

void TestMcUpdParam::folderChooser()
{
    QFETCH(bool, exists);
    QFETCH(QString, answer);
    open();
    const QString start = exists ? m_soundDir : m_db->programDir() + u"Missing"_s;
    enter(w(u"EdtHakemisto"_s), start);
    TMdiCUpdParam::FolderRequest asked;
    int calls = 0;
    // Replaces the folder dialog: records each request and returns the row's answer.
    m_window->onChooseFolder = [&](const TMdiCUpdParam::FolderRequest& r) {
        asked = r;
        ++calls;
        return answer;
    };
    QTest::mouseClick(w<QAbstractButton>(u"BBtnAaniHak"_s), Qt::LeftButton);
    QCOMPARE(calls, 1);
    QCOMPARE(asked.caption, u"Hakemiston valinta."_s);
    QCOMPARE(asked.text, u"Valitse hakemisto, jossa äänitiedostot ovat."_s);
    // A folder that does not exist is not passed as the start; the request gets an empty folder
    // instead.
    QCOMPARE(asked.startFolder, exists ? start : QString());
    QCOMPARE(w<QLineEdit>(u"EdtHakemisto"_s)->text(), answer.isEmpty() ? start : answer);
}

// The real dialog: its caption, its text and the folder it opens in.
void TestMcUpdParam::folderChooserDialog()
{
    open();
    enter(w(u"EdtHakemisto"_s), m_soundDir);
    QString title;
    QString text;
    QString folder;
    // With a zero timeout this runs once the dialog's own event loop is going, so it can read the
    // open dialog and reject it, which lets the click below return.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        title = dialog->windowTitle();
        // When no label of that name exists, `text` stays empty and the comparison below fails.
        if (auto* label = dialog->findChild<QLabel*>(u"LblFolderText"_s))
            text = label->text();
        folder = dialog->directory().absolutePath();
        dialog->reject();
    });
    QTest::mouseClick(w<QAbstractButton>(u"BBtnAaniHak"_s), Qt::LeftButton);
    QCOMPARE(title, u"Hakemiston valinta."_s);
    QCOMPARE(text, u"Valitse hakemisto, jossa äänitiedostot ovat."_s);
    // Both sides made absolute so a relative or differently written path still compares equal.
    QCOMPARE(folder, QDir(m_soundDir).absolutePath());
    QCOMPARE(w<QLineEdit>(u"EdtHakemisto"_s)->text(), m_soundDir); // cancelled
}

void TestMcUpdParam::soundDirectoryIsCheckedFromTheProgramDirectory_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("kept");
    QTest::newRow("relative, under the program directory") << u"Wav"_s << true;
    // Exists only under the temporary working directory, not under the program directory, so it
    // must not be kept.
    QTest::newRow("relative, only under the working directory") << u"OnlyHere"_s << false;
    QTest::newRow("relative, nowhere") << u"NoSuchDir"_s << false;
}

// An installed program runs from anywhere: a relative sound directory is the program
// directory's, as the settings loader takes it, and is kept as typed.
void TestMcUpdParam::soundDirectoryIsCheckedFromTheProgramDirectory()
{
    QFETCH(QString, typed);
    QFETCH(bool, kept);
    QTemporaryDir elsewhere;
    QVERIFY(QDir(elsewhere.path()).mkdir(u"OnlyHere"_s));
    const QString before = QDir::currentPath();
    // The working directory moves away from the program directory; the guard puts it back even
    // when a check below fails.
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
    setUp(Fixture::Stored);
    open();
    auto* edit = w<QLineEdit>(u"EdtHakemisto"_s);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Typed over the whole text, as a user would enter a relative name.
    QTest::keyClicks(edit, typed);
    save();
    // A kept folder is written exactly as typed, still relative, and a rejected one is written
    // empty.
    QCOMPARE(ini("Sound", "SoundDir"), kept ? typed : u"<missing>"_s);
    QCOMPARE(m_db->context().settings.soundDir, kept ? typed : QString());
}

// Two workstations have the window open; the second to save VuoroNo is refused, and its other
// values are saved.
void TestMcUpdParam::twoWorkstationsSaveTheSameNumber()
{
    setUp(Fixture::Stored);
    // A second connection for the second workstation's window.
    std::unique_ptr<TDbEng> second = m_db->openSecond();
    // A copy of the context with only the database swapped, so the second window reads and writes
    // through the second connection.
    AppContext other = m_db->context();
    other.db = second.get();
    open();
    QPointer<TMdiCUpdParam> first = m_window;
    // Built before the first window saves, so it also loads VuoroNo 17.
    QPointer<TMdiCUpdParam> late = new TMdiCUpdParam(other);
    late->showInArea(m_area.get());

    first->findChild<QLineEdit*>(u"EdtVuoroNo"_s)->setText(u"20"_s);
    QTest::mouseClick(first->findChild<QPushButton*>(u"BBtnTalleta"_s), Qt::LeftButton);
    QVERIFY(m_boxes.isEmpty());
    // The first save changes VuoroNo to 20 without any box.
    QTRY_VERIFY(first.isNull());

    // 21 against a stored 20 that differs from the loaded 17: refused, while the untouched
    // VuoroAsNo is saved as 77.
    late->findChild<QLineEdit*>(u"EdtVuoroNo"_s)->setText(u"21"_s);
    late->findChild<QLineEdit*>(u"EdtVuoroAsno"_s)->setText(u"77"_s);
    QTest::mouseClick(late->findChild<QPushButton*>(u"BBtnTalleta"_s), Qt::LeftButton);
    QCOMPARE(m_boxes, QStringList{kChanged});
    QCOMPARE(param(u"VuoroNo"_s).number, QVariant(20));
    QCOMPARE(param(u"VuoroAsNo"_s).number, QVariant(77));
    QTRY_VERIFY(late.isNull());
}

void TestMcUpdParam::translatedAtCreation()
{
    // The language must be set before the window is built, since translation happens at creation.
    m_db->settings().language = u"SWE"_s;
    // Each row adds one translation for the "Rimelko" application in "SWE", marked in use and
    // translated.
    const auto add = [this](const QString& key, const QString& text) {
        TTable t(m_db->engine(), u"KAANNOS"_s);
        t.Open();
        t.Append();
        t.FieldByName(u"LGKieli"_s)->SetAsString(u"SWE"_s);
        t.FieldByName(u"LGSovellus"_s)->SetAsString(u"Rimelko"_s);
        t.FieldByName(u"LGAvain"_s)->SetAsString(key);
        t.FieldByName(u"LGTeksti"_s)->SetAsString(text);
        t.FieldByName(u"LGKaytossa"_s)->SetAsBoolean(true);
        t.FieldByName(u"LGKaannetty"_s)->SetAsInteger(1);
        t.Post();
    };
    add(u"MdiCUpdParam.Title"_s, u"Parametrar"_s);
    add(u"MdiCUpdParam.LblAsiNo.Caption"_s, u"Kundnummer"_s);
    add(u"MdiCUpdParam.OvcNotebook.TabVarauskirja.Caption"_s, u"&Bokning"_s);
    // Items_3 replaces item 3 of the group's items, which is what Items().at(3) reads.
    add(u"MdiCUpdParam.RGrpNappi02.Items_3"_s, u"Antal"_s);
    // The text after the leading '|' becomes the status tip.
    add(u"MdiCUpdParam.ChkBoxFinger.Hint"_s, u"|Fingeravtryck."_s);
    // With no ini file, the cash-customer edit shows this translated text as its default.
    add(u"MdiCUpdParam.C01"_s, u"Kontantkund"_s);
    // Replaces the invalid customer number message that the save below raises.
    add(u"MdiCUpdParam.C05"_s, u"Fel kundnummer!"_s);
    open();
    QCOMPARE(m_window->windowTitle(), u"Parametrar"_s);
    QCOMPARE(w<QLabel>(u"LblAsiNo"_s)->text(), u"Kundnummer"_s);
    QCOMPARE(w<QTabWidget>(u"OvcNotebook"_s)->tabText(3), u"&Bokning"_s);
    QCOMPARE(w<TRadioGroup>(u"RGrpNappi02"_s)->Items().at(3), u"Antal"_s);
    QCOMPARE(w<QCheckBox>(u"ChkBoxFinger"_s)->statusTip(), u"Fingeravtryck."_s);
    QCOMPARE(w<QLineEdit>(u"EdtKasAsNimi"_s)->text(), u"Kontantkund"_s);
    // Not a number, so saving raises that message in its translated form.
    enter(w(u"EdtAsiNo"_s), u"x"_s);
    save();
    QCOMPARE(m_boxes, QStringList{u"Fel kundnummer!"_s});
}

void TestMcUpdParam::exitClosesWithoutSaving()
{
    setUp(Fixture::Stored);
    open();
    enter(w(u"EdtVuoroNo"_s), u"99"_s);
    // Leaving the window must not run the save.
    QTest::mouseClick(w<QPushButton>(u"BBtnExit"_s), Qt::LeftButton);
    QTRY_VERIFY(m_window.isNull());
    // The typed 99 was not written; the stored 17 remains.
    QCOMPARE(param(u"VuoroNo"_s).number, QVariant(17));
}

void TestMcUpdParam::failedConfigurationWriteGoesOn()
{
    setUp(Fixture::Stored);
    open();
    // A directory where the file should be: every write of the file fails.
    QVERIFY(QFile::remove(m_db->programDir() + u"Rimelko.ini"_s));
    QVERIFY(QDir().mkdir(m_db->programDir() + u"Rimelko.ini"_s));
    int failures = 0;
    // Counts each failed write of the file instead of letting it stop the save.
    m_db->context().onIniWriteFailed = [&failures] { ++failures; };
    enter(w(u"EdtVuoroNo"_s), u"18"_s);
    enter(w(u"ChkBoxFinger"_s), u"0"_s);
    save();
    // At least one file write failed, yet the database values below are still written and the
    // window closes.
    QVERIFY(failures > 0);
    QCOMPARE(param(u"VuoroNo"_s).number, QVariant(18));
    QCOMPARE(param(u"Finger"_s).number, QVariant(0));
    QTRY_VERIFY(m_window.isNull());
}

void TestMcUpdParam::databaseErrorEndsTheSaveAndKeepsTheWindow()
{
    setUp(Fixture::Stored);
    open();
    // Dropped after loading, so the first database step of the save fails.
    QVERIFY(m_db->exec(u"DROP TABLE PARAM"_s));
    enter(w(u"EdtLastCard"_s), u"99"_s);
    save();
    QCOMPARE(m_boxes.size(), 1); // the general error report
    QVERIFY(!m_boxes.first().isEmpty());
    QCOMPARE(ini("Defaults", "LastCardID"), u"77"_s); // the save ended at its first step
    // Gives a deferred close time to happen before checking that the window stays.
    QTest::qWait(50);
    QVERIFY(!m_window.isNull());
    QVERIFY(m_window->isVisible());
}

void TestMcUpdParam::databaseErrorMidwayWritesNoRowAndNoFile_data()
{
    QTest::addColumn<QString>("failingKey");
    QTest::addColumn<bool>("connectionLost");
    // The refused row comes after others in the same save.
    QTest::newRow("last row refused") << u"CashCard"_s << false;
    // On SQLite a lost connection cannot be staged: the second write is refused instead.
    QTest::newRow("connection lost after the first write") << u"KausiVrk"_s << true;
}

// The save fails part-way (the database refuses a row, or the connection is lost after the first
// row was written): the rows written before it in the same save are rolled back, the file is not
// written, and the window keeps what it loaded, so once the fault is gone a second press saves
// everything without a false conflict.
void TestMcUpdParam::databaseErrorMidwayWritesNoRowAndNoFile()
{
    QFETCH(QString, failingKey);
    QFETCH(bool, connectionLost);
    setUp(Fixture::Stored);
    // On PostgreSQL the trigger either raises an error or ends its own server session, which
    // breaks the connection during the save.
    if (m_db->isPostgres()) {
        const QString action =
            connectionLost ? u"PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW;"_s
                           : u"RAISE EXCEPTION 'refused';"_s;
        QVERIFY2(m_db->exec(u"CREATE OR REPLACE FUNCTION param_refuse() RETURNS trigger "
                            "LANGUAGE plpgsql AS $$ BEGIN %1 END $$"_s.arg(action)),
                 qPrintable(m_db->error()));
        // Fires only on updates of the chosen key, so every earlier row of the save is written
        // first.
        QVERIFY2(
            m_db->exec(u"CREATE TRIGGER param_refuse BEFORE UPDATE ON PARAM FOR EACH ROW "
                       "WHEN (NEW.Avain = '%1') EXECUTE FUNCTION param_refuse()"_s.arg(failingKey)),
            qPrintable(m_db->error()));
    } else {
        // SQLite's trigger aborts the update of the chosen key with an error.
        QVERIFY2(m_db->exec(u"CREATE TRIGGER param_refuse BEFORE UPDATE ON PARAM "
                            "WHEN NEW.Avain = '%1' BEGIN SELECT RAISE(ABORT, 'refused'); "
                            "END"_s.arg(failingKey)),
                 qPrintable(m_db->error()));
    }
    open();
    // Select-all and type, so the whole text is replaced through the keyboard.
    const auto type = [this](const QString& name, const QString& text) {
        auto* edit = w<QLineEdit>(name);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    };
    const auto toggle = [this](const QString& name) {
        QTest::keyClick(w<QCheckBox>(name), Qt::Key_Space);
    };
    // Changes that reach PARAM rows, the ini file and the in-memory settings, so a partial write
    // would show in each of them.
    type(u"EdtAsiNo"_s, u"1300"_s);
    type(u"EdtVuoroNo"_s, u"18"_s);
    toggle(u"ChkBoxFinger"_s);
    enter(w(u"RGrpNappi01"_s), u"3"_s);
    type(u"EdtKassaKortti"_s, u"555"_s);
    type(u"EdtLastCard"_s, u"99"_s);
    toggle(u"ChkBoxHinta"_s);
    enter(w(u"CBoxAanikortti"_s), u"Ei"_s);
    // The two toggles took effect before the save.
    QCOMPARE(shown(w(u"ChkBoxFinger"_s)), u"0"_s);
    QCOMPARE(shown(w(u"ChkBoxHinta"_s)), u"1"_s);
    save();

    QCOMPARE(m_boxes.size(), 1); // the general error report
    // Only PostgreSQL can lose the connection; its box must say so, and the engine is reopened so
    // the checks below can read.
    if (connectionLost && m_db->isPostgres()) {
        QVERIFY2(m_boxes.first().startsWith(u"Connection to the database lost"_s),
                 qPrintable(m_boxes.first()));
        m_db->engine()->Open(); // connected again, as after a restart of the server
    }
    // Every row written earlier in the failed save is rolled back to its loaded value.
    QCOMPARE(param(u"AsiNo"_s).number, QVariant(1234));
    QCOMPARE(param(u"VuoroNo"_s).number, QVariant(17));
    QCOMPARE(param(u"Finger"_s).number, QVariant(1));
    QCOMPARE(param(u"CrdBtn01"_s).number, QVariant(2));
    QCOMPARE(param(u"CashCard"_s).text, u"123456789012345678"_s);
    // The file keeps its old values, so the ini step never ran.
    QCOMPARE(ini("Defaults", "LastCardID"), u"77"_s);
    QCOMPARE(ini("Defaults", "CardPrice"), u"no"_s);
    // The in-memory settings are untouched too: the sound card is still on and no card price is
    // set.
    QVERIFY(m_db->settings().soundCard);
    QVERIFY(!m_db->settings().cardPrice.has_value());
    QTest::qWait(50);
    // The window stays open after the failure.
    QVERIFY(!m_window.isNull());

    m_boxes.clear();
    // Removing the trigger clears the fault before the second press.
    QVERIFY2(m_db->exec(m_db->isPostgres() ? u"DROP TRIGGER param_refuse ON PARAM"_s
                                           : u"DROP TRIGGER param_refuse"_s),
             qPrintable(m_db->error()));
    save();
    // No conflict box: the rolled-back rows still match what the window loaded.
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'|')));
    QCOMPARE(param(u"AsiNo"_s).number, QVariant(1300));
    QCOMPARE(param(u"VuoroNo"_s).number, QVariant(18));
    QCOMPARE(param(u"Finger"_s).number, QVariant(0));
    QCOMPARE(param(u"CrdBtn01"_s).number, QVariant(3));
    QCOMPARE(param(u"CashCard"_s).text, u"555"_s);
    QCOMPARE(ini("Defaults", "LastCardID"), u"99"_s);
    QCOMPARE(ini("Defaults", "CardPrice"), u"Yes"_s);
    QVERIFY(!m_db->settings().soundCard);
    QTRY_VERIFY(m_window.isNull());
}

// Every named control of every page is shown whole inside its page.
void TestMcUpdParam::everyControlVisibleAndUnclipped()
{
    setUp(Fixture::Stored);
    open();
    auto* notebook = w<QTabWidget>(u"OvcNotebook"_s);
    // Four pages, each checked in order against its caption below.
    QCOMPARE(notebook->count(), 4);
    const QStringList pages = {u"&Yleiset"_s, u"&Seuranta"_s, u"&Kortinmäärittely"_s,
                               u"&Varauskirja"_s};
    int controls = 0;
    for (int i = 0; i < notebook->count(); ++i) {
        QCOMPARE(notebook->tabText(i), pages[i]);
        // Only the current page is visible, so each page is made current before its controls are
        // checked.
        notebook->setCurrentIndex(i);
        QWidget* page = notebook->widget(i);
        QTRY_VERIFY(page->isVisible());
        for (QWidget* c : page->findChildren<QWidget*>()) {
            const QString name = c->objectName();
            // Unnamed widgets, Qt's internal "qt_" ones and a combo's own inner children are not
            // the page's controls.
            if (name.isEmpty() || name.startsWith(u"qt_"_s) ||
                c->parentWidget()->inherits("QComboBox"))
                continue;
            // Only labels, edits, combos, switches, buttons and radio groups are counted and
            // checked.
            if (!qobject_cast<QLabel*>(c) && !qobject_cast<QLineEdit*>(c) &&
                !qobject_cast<QComboBox*>(c) && !qobject_cast<QCheckBox*>(c) &&
                !qobject_cast<QAbstractButton*>(c) && !qobject_cast<TRadioGroup*>(c))
                continue;
            ++controls;
            QVERIFY2(c->isVisible(), qPrintable(name));
            // The control's rectangle in its page's coordinates, which must lie wholly inside the
            // page.
            const QRect inPage(c->mapTo(page, QPoint(0, 0)), c->size());
            QVERIFY2(page->rect().contains(inPage), qPrintable(name));
            // Line edits are exempt from the width hint; their text is checked below instead.
            QVERIFY2(c->width() >= c->minimumSizeHint().width() || qobject_cast<QLineEdit*>(c),
                     qPrintable(name));
            QVERIFY2(c->height() >= c->minimumSizeHint().height(), qPrintable(name));
            // A loaded text is shown whole.
            if (auto* edit = qobject_cast<QLineEdit*>(c)) {
                // Width less a frame on each side and 4 more pixels: a 200-pixel edit with a
                // 1-pixel frame leaves 194 for the text.
                const int room = edit->width() -
                                 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
                QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->text()) <= room,
                         qPrintable(name));
            }
        }
    }
    // At least 90 checked controls, so the loop cannot pass by checking none.
    QVERIFY(controls >= 90);
    // Controls outside the page tabs, which must also be shown.
    for (const char* name : {"BBtnTalleta", "BBtnExit", "StatusLine", "PanInfo"})
        QVERIFY2(w<QWidget>(QLatin1String(name))->isVisible(), name);
}

void TestMcUpdParam::openedFromTheMenu()
{
    // The main window connects by what its own Rimelko.ini says: the test's database.
    const FamilySettings& s = m_db->settings();
    // A value that only the test database holds, read back from the opened window below.
    QVERIFY(paramrows::put(m_db->engine(), u"AsiNo"_s, 42));
    // The [DataBase] section that makes the main window connect to this run's database, with
    // connection fields for PostgreSQL and fewer for the other engine.
    if (m_db->isPostgres())
        writeIni(u"[DataBase]\nAlias=%1\nEngine=TCPIP\nServerName=%2\nServerAddress=%3\n"
                 "Port=%4\nDbUser=%5\n"_s.arg(s.alias, s.serverName, s.serverAddress)
                     .arg(s.port)
                     .arg(s.dbUser)
                     .toUtf8());
    else
        writeIni(u"[DataBase]\nAlias=%1\nEngine=COM\nServerName=%2\n"_s.arg(s.alias, s.serverName)
                     .toUtf8());
    // Built from the program directory, where it reads the file written above.
    TMdiMain main(m_db->programDir());
    QVERIFY(!main.startFailed());
    // The parameter menu item must be present and enabled after this call.
    main.ValikkoOnOff(true);
    auto* item = main.findChild<QAction*>(u"mnuParametrit"_s);
    QVERIFY(item && item->isEnabled());
    // Opens the editor as the only child window of the main window.
    item->trigger();
    QCOMPARE(main.childWindows().size(), 1);
    auto* window = qobject_cast<TMdiCUpdParam*>(main.childWindows().at(0)->widget());
    QVERIFY(window);
    // The sub-window's title, set when the editor opens through the main window.
    QCOMPARE(main.childWindows().at(0)->windowTitle(), u"Parametrien päivitys"_s);
    // Showing 42 proves the window reads the test database.
    QCOMPARE(window->findChild<QLineEdit*>(u"EdtAsiNo"_s)->text(), u"42"_s);
    // Its save closes it through the main window.
    QTest::mouseClick(window->findChild<QPushButton*>(u"BBtnTalleta"_s), Qt::LeftButton);
    // Polled until the child window count drops to zero, as the close may be deferred.
    QTRY_COMPARE(main.childWindows().size(), 0);
}

// Creates the QApplication and runs every private slot; the moc include builds the Q_OBJECT class
// declared in this file.
QTEST_MAIN(TestMcUpdParam)
#include "tst_mcparam.moc"
