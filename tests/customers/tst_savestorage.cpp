// Test tables are written with plain literals.

#include "components/appmessagebox.h"
#include "components/wdef.h"
#include "customers/mcupdasi.h"
#include "db/dbengine.h"
#include "db/table.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The customer window on an embedded database that takes no more writes: a disk that is full
// (the engine's page limit, a small tmpfs) or a file on a read-only mount. The save fails with
// a message naming the file and the cause, stores nothing, and the window keeps what was typed.
// Mounts need the rights CI has (it runs as root); where the machine refuses them, that row is
// skipped and says so.

namespace {

bool run(const QString& program, const QStringList& args, QString* error = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(60000) || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError()).trimmed() + p.errorString();
        return false;
    }
    return true;
}

} // namespace

class TstSaveStorage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void refusedWriteKeepsTypedText_data();
    void refusedWriteKeepsTypedText();

private:
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<ScopedMessageBoxHook> m_boxHook;
    QList<MessageBoxRequest> m_boxes;
    QStringList m_mounts; // unmounted in cleanup, last first
    std::unique_ptr<QTemporaryDir> m_place;
};

void TstSaveStorage::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_db->settings().programDir = m_db->programDir();
    m_boxes.clear();
    m_boxHook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r);
        return QMessageBox::Ok;
    });
    m_place = std::make_unique<QTemporaryDir>();
}

void TstSaveStorage::cleanup()
{
    m_boxHook.reset();
    m_db.reset();
    for (qsizetype i = m_mounts.size() - 1; i >= 0; --i)
        run(u"umount"_s, {u"-l"_s, m_mounts[i]});
    m_mounts.clear();
    m_place.reset();
}

void TstSaveStorage::refusedWriteKeepsTypedText_data()
{
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QString>("cause");
    QTest::newRow("page limit of the engine") << "page-limit"
                                              << "levy on täynnä";
    QTest::newRow("small tmpfs filled up") << "tmpfs"
                                           << "levy on täynnä";
    QTest::newRow("read-only bind mount") << "read-only"
                                          << "vain luettavissa";
}

void TstSaveStorage::refusedWriteKeepsTypedText()
{
    QFETCH(QString, storage);
    QFETCH(QString, cause);
    // Customers enough to fill their pages, so a longer name must split one.
    {
        TTable t(m_db->engine(), "ASIAKAS");
        t.Open();
        for (int i = 1; i <= 300; ++i) {
            t.Append();
            t.FieldByName("AsNo")->SetAsString(PadAsNo(QString::number(i)));
            t.FieldByName("AsNimi")->SetAsString(i == 12 ? QString("Ennallaan")
                                                         : QString("Asiakas %1").arg(i));
            t.Post();
        }
    }
    QVERIFY(m_db->exec("VACUUM"));

    // The connection the window uses, and the file it writes.
    FamilySettings settings = m_db->settings();
    QString file = m_db->engine()->FilePath();
    std::unique_ptr<TDbEng> moved;
    if (storage == "page-limit") {
        QSqlQuery q(m_db->engine()->Database());
        QVERIFY(q.exec("PRAGMA page_count") && q.next());
        const int pages = q.value(0).toInt();
        QVERIFY(q.exec(QString("PRAGMA max_page_count = %1").arg(pages)));
    } else {
        const QString dir = m_place->path() + "/levy";
        QVERIFY(QDir().mkpath(dir));
        QString error;
        if (storage == "tmpfs") {
            if (!run("mount", {"-t", "tmpfs", "-o", "size=2m", "tmpfs", dir}, &error))
                QSKIP(qPrintable("this machine does not allow mounting a tmpfs (" + error +
                                 "); the engine's page limit row covers a full disk"));
            m_mounts << dir;
        }
        QVERIFY(m_db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        QVERIFY(QFile::copy(file, dir + "/RIMELKO.sqlite"));
        if (storage == "read-only") {
            // A file mode does not stop root: the mount itself is read-only. The copy is out of
            // WAL so the engine can read it there without its shared-memory file.
            {
                settings.serverName = dir;
                settings.alias = "RIMELKO";
                auto plain = m_db->connect(settings);
                QSqlQuery(plain->Database()).exec("PRAGMA journal_mode=DELETE");
            }
            const QString ro = m_place->path() + "/vainluku";
            QVERIFY(QDir().mkpath(ro));
            if (!run("mount", {"--bind", dir, ro}, &error))
                QSKIP(qPrintable("this machine does not allow a bind mount (" + error + ")"));
            m_mounts << ro;
            QVERIFY2(run("mount", {"-o", "remount,bind,ro", ro}, &error), qPrintable(error));
            settings.serverName = ro;
        } else {
            settings.serverName = dir;
        }
        settings.alias = "RIMELKO";
        moved = m_db->connect(settings);
        file = moved->FilePath();
        m_db->context().db = moved.get();
        if (storage == "tmpfs") {
            // Whatever room is left goes to a filler file.
            QFile filler(dir + "/täyte");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(qsizetype(64) * 1024, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
    }
    auto restore = qScopeGuard([this] { m_db->context().db = m_db->engine(); });

    TMdiCUpdAsi w(m_db->context());
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.EdtAsNo()->setFocus();
    QTest::keyClicks(w.EdtAsNo(), "12");
    QTest::keyClick(w.EdtAsNo(), Qt::Key_Tab);
    QVERIFY(w.RecordLoaded());
    const QString typed = "Uusi pitka nimi joka ei mahdu enaa sivulle";
    w.EdtAsNimi()->setFocus();
    w.EdtAsNimi()->selectAll();
    QTest::keyClicks(w.EdtAsNimi(), typed);
    QSignalSpy clicked(w.BBtnTalleta(), &QPushButton::clicked);
    QTest::keyClick(w.EdtAsNimi(), Qt::Key_T, Qt::AltModifier);
    QVERIFY(clicked.wait());

    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.first().text.contains(file), qPrintable(m_boxes.first().text));
    QVERIFY2(m_boxes.first().text.contains(cause), qPrintable(m_boxes.first().text));
    QCOMPARE(w.EdtAsNimi()->text(), typed.left(w.EdtAsNimi()->maxLength()));
    QVERIFY(w.RecordLoaded());

    // Nothing of the save reached the file: read through a connection of its own.
    FamilySettings reader = settings;
    auto check = m_db->connect(reader);
    TTable t(check.get(), "ASIAKAS");
    t.SetIndexFieldNames("AsNo");
    t.Open();
    QVERIFY(t.FindKey({PadAsNo("12")}));
    QCOMPARE(t.FieldByName("AsNimi")->AsString(), QString("Ennallaan"));
    QCOMPARE(t.RecordCount(), 300);
}

QTEST_MAIN(TstSaveStorage)
#include "tst_savestorage.moc"
