#include "mail/sendledger.h"

#include "config/filemode.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/transaction.h"
#include "mail/mailstore.h"
#include "mail/runmessage.h"

#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

const QString SendLedger::Pending = u"pending"_s;
const QString SendLedger::Accepted = u"accepted"_s;
const QString SendLedger::Refused = u"refused"_s;
const QString SendLedger::Uncertain = u"uncertain"_s;
const QString SendLedger::LeftOut = u"leftout"_s;

namespace {

const QString kRunning = u"running"_s;
const QString kEnded = u"ended"_s;
const QString kClosed = u"closed"_s;
// EMAILAJO.eMAihe
constexpr int kSubjectLength = 255;

// Addresses per UPDATE: one statement per message for any list size the window offers, well
// under both engines' limits on bound values.
constexpr int kAddressesPerStatement = 500;
constexpr int kRowsPerInsert = 200;
constexpr int kRowsPerArray = 5000;
// The class of the ledger's session locks on PostgreSQL (the first of the two keys).
constexpr int kRunLockClass = 0x4c414a4f;

[[noreturn]] void raise(const QSqlQuery& q)
{
    throw EDatabaseError(EDatabaseError::General, q.lastError().text());
}

QDateTime timeOf(const QVariant& v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    QString text = v.toString();
    text.replace(u' ', u'T');
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QVariant timeValue(const QDateTime& when)
{
    return when.isValid() ? QVariant(SendLedger::timeText(when)) : QVariant();
}

// ", eMID, eMAihe, ...": the columns of the message's members the ledger keeps.
const QString& messageColumns()
{
    static const QString columns = [] {
        QString text;
        for (const runmessage::Field& f : runmessage::fields) {
            if (f.stored)
                text += u", "_s + f.column;
        }
        return text;
    }();
    return columns;
}

} // namespace

namespace {

// The runs some ledger of this process holds, by database and run. A PostgreSQL session takes
// its own advisory lock again, and two windows of one workstation may share a session: the hold
// is this process's before it is the session's.
QMutex heldInProcessMutex;
QSet<QString> heldInProcess;

} // namespace

SendLedger::SendLedger(TDbEng* db) : m_db(db) {}

SendLedger::~SendLedger()
{
    for (const qint64 id : QSet<qint64>(m_held))
        releaseRun(id);
}

QString SendLedger::timeText(const QDateTime& when)
{
    return when.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
}

QSqlQuery& SendLedger::prepared(const QString& sql)
{
    // Statements prepared before a reconnect went with the old session.
    if (m_preparedGeneration != m_db->Generation()) {
        m_prepared.clear();
        m_preparedGeneration = m_db->Generation();
    }
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        auto q = std::make_shared<QSqlQuery>(m_db->Database());
        q->setForwardOnly(true);
        if (!q->prepare(sql))
            raise(*q);
        it = m_prepared.insert(sql, q);
    }
    return *it.value();
}

namespace {

void exec(QSqlQuery& q, const QVariantList& binds)
{
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant& v = binds.at(i);
        // A null QString would bind as NULL; text columns hold '' for "no value".
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            q.bindValue(i, QString(""_L1));
        else
            q.bindValue(i, v);
    }
    if (!q.exec())
        raise(q);
}

} // namespace

qint64 SendLedger::beginRun(const LedgerRun& run)
{
    // The next number under the write lock; on PostgreSQL two runs started at the same moment
    // may draw the same one, and the loser draws again.
    for (int attempt = 0;; ++attempt) {
        try {
            TDbTransaction tx(*m_db);
            QSqlQuery& next = prepared(u"SELECT COALESCE(MAX(AjoId), 0) + 1 FROM EMAILAJO"_s);
            exec(next, {});
            const qint64 id = next.next() ? next.value(0).toLongLong() : 1;
            next.finish();
            QVariantList binds = {id, timeValue(run.started), kRunning, run.lists.join(u'\n')};
            for (const runmessage::Field& f : runmessage::fields) {
                if (f.stored) {
                    const QString& text = run.*f.stored;
                    binds << (f.length > 0 ? text.left(f.length) : text);
                }
            }
            QString marks = u"?"_s;
            for (qsizetype i = 1; i < binds.size(); ++i)
                marks += u", ?"_s;
            exec(prepared(u"INSERT INTO EMAILAJO (AjoId, Alku, Tila, Listat%1) VALUES (%2)"_s.arg(
                     messageColumns(), marks)),
                 binds);
            tx.Commit();
            holdRun(id);
            return id;
        } catch (const EDatabaseError&) {
            if (attempt >= 4 || !m_db->IsPostgres())
                throw;
        }
    }
}

QString SendLedger::lockPath(qint64 runId) const
{
    return u"%1.ajo-%2.lock"_s.arg(m_db->FilePath()).arg(runId);
}

QString SendLedger::processKey(qint64 runId) const
{
    const QSqlDatabase db = m_db->Database();
    const QString where =
        m_db->IsPostgres() ? u"%1:%2/%3"_s.arg(db.hostName()).arg(db.port()).arg(db.databaseName())
                           : m_db->FilePath();
    return u"%1#%2"_s.arg(where).arg(runId);
}

bool SendLedger::holdRun(qint64 runId)
{
    if (m_held.contains(runId))
        return true;
    const QString key = processKey(runId);
    {
        const QMutexLocker lock(&heldInProcessMutex);
        if (heldInProcess.contains(key))
            return false;
        heldInProcess.insert(key);
    }
    bool got = false;
    try {
        got = takeHold(runId);
    } catch (...) {
        const QMutexLocker lock(&heldInProcessMutex);
        heldInProcess.remove(key);
        throw;
    }
    if (!got) {
        const QMutexLocker lock(&heldInProcessMutex);
        heldInProcess.remove(key);
        return false;
    }
    m_held.insert(runId);
    m_holdGeneration[runId] = m_db->Generation();
    return true;
}

bool SendLedger::keepHold(qint64 runId)
{
    if (!m_held.contains(runId))
        return false;
    if (!m_db->IsPostgres())
        return true;
    // libpq learns of a restarted server only from a statement; this one is cheap and asks
    // again on a new connection when the old one is dead.
    m_db->EnsureConnected();
    QSqlQuery probe(m_db->Database());
    if (!probe.exec(u"SELECT 1"_s)) {
        if (!m_db->ConnectionBroken())
            raise(probe);
        probe = QSqlQuery();
        m_db->Reconnect();
    }
    if (m_holdGeneration.value(runId) == m_db->Generation())
        return true;
    // The session lock went with the old session: take it again, or give the run up to the
    // workstation that took it meanwhile.
    if (takeHold(runId)) {
        m_holdGeneration[runId] = m_db->Generation();
        return true;
    }
    m_held.remove(runId);
    m_holdGeneration.remove(runId);
    const QMutexLocker lock(&heldInProcessMutex);
    heldInProcess.remove(processKey(runId));
    return false;
}

bool SendLedger::takeHold(qint64 runId)
{
    if (m_db->IsPostgres()) {
        // The server keeps a session, and its lock, until it learns the client is gone; a
        // workstation that lost power says nothing, so the server asks after a minute's silence.
        exec(prepared(u"SELECT set_config('tcp_keepalives_idle', '60', false), "
                      "set_config('tcp_keepalives_interval', '10', false), "
                      "set_config('tcp_keepalives_count', '3', false)"_s),
             {});
        QSqlQuery& q = prepared(u"SELECT pg_try_advisory_lock(?, ?)"_s);
        exec(q, {kRunLockClass, int(runId)});
        const bool got = q.next() && q.value(0).toBool();
        q.finish();
        if (!got)
            return false;
    } else {
        auto lock = std::make_unique<QLockFile>(lockPath(runId));
        // Only a dead holder leaves it stale, however long a run waits between its tries.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0))
            return false;
        filemode::restrictNew(lockPath(runId));
        m_lockFiles[runId] = std::move(lock);
    }
    return true;
}

void SendLedger::releaseRun(qint64 runId)
{
    if (!m_held.remove(runId))
        return;
    {
        const QMutexLocker lock(&heldInProcessMutex);
        heldInProcess.remove(processKey(runId));
    }
    if (m_db->IsPostgres()) {
        // A lost connection has let go of the lock already.
        QSqlQuery q(m_db->Database());
        q.prepare(u"SELECT pg_advisory_unlock(?, ?)"_s);
        q.addBindValue(kRunLockClass);
        q.addBindValue(int(runId));
        q.exec();
    } else {
        m_lockFiles.erase(runId);
    }
}

bool SendLedger::runInProgress(qint64 runId)
{
    if (m_held.contains(runId))
        return true;
    {
        const QMutexLocker lock(&heldInProcessMutex);
        if (heldInProcess.contains(processKey(runId)))
            return true;
    }
    if (m_db->IsPostgres()) {
        // Advisory locks belong to a database; other databases on the server hold their own.
        QSqlQuery& q =
            prepared(u"SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND database = "
                     "(SELECT oid FROM pg_database WHERE datname = current_database()) AND "
                     "classid = ? AND objid = ? AND objsubid = 2 AND granted"_s);
        exec(q, {kRunLockClass, int(runId)});
        const bool held = q.next() && q.value(0).toInt() > 0;
        q.finish();
        return held;
    }
    QLockFile probe(lockPath(runId));
    probe.setStaleLockTime(0);
    if (!probe.tryLock(0))
        return true;
    filemode::restrictNew(lockPath(runId));
    probe.unlock();
    return false;
}

void SendLedger::endRun(qint64 runId, const QDateTime& when)
{
    exec(prepared(u"UPDATE EMAILAJO SET Tila = ?, Loppu = ? WHERE AjoId = ?"_s),
         {kEnded, timeValue(when), runId});
}

namespace {

// A PostgreSQL array literal of texts: each element quoted, its quotes and backslashes escaped.
QString textArray(const QList<SendLedger::NewRow>& rows, qsizetype from, qsizetype count,
                  QString SendLedger::NewRow::*field, int length)
{
    QString out = u"{"_s;
    for (qsizetype i = from; i < from + count; ++i) {
        if (i > from)
            out += u',';
        out += u'"';
        for (const QChar c : (rows.at(i).*field).left(length)) {
            if (c == u'"' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
    }
    return out + u'}';
}

} // namespace

void SendLedger::addRecipients(qint64 runId, const QString& list, const QList<NewRow>& rows,
                               const QString& reply, const QDateTime& when)
{
    if (rows.isEmpty())
        return;
    const QVariant time = timeValue(when);
    const QString name = list.left(35);
    const QString replyText = reply.left(ReplyLength);
    // Qt's PostgreSQL driver sends each bound value as a literal of an EXECUTE, and hundreds of
    // them cost more than the rows: there the rows go as two arrays. SQLite takes multi-row
    // INSERTs, prepared once per row count. A list is one statement (which commits by itself)
    // or a few in one transaction.
    const bool arrays = m_db->IsPostgres();
    const qsizetype perStatement = arrays ? kRowsPerArray : kRowsPerInsert;
    std::unique_ptr<TDbTransaction> tx;
    if (rows.size() > perStatement)
        tx = std::make_unique<TDbTransaction>(*m_db);
    for (qsizetype from = 0; from < rows.size(); from += perStatement) {
        const qsizetype count = qMin<qsizetype>(perStatement, rows.size() - from);
        if (arrays) {
            exec(prepared(u"INSERT INTO EMAILAJOOS (AjoId, eMRyhma, eMail, Tila, Vastaus, Aika, "
                          "AsNo) SELECT ?, ?, u.a, u.s, CASE WHEN u.s = ? THEN '' ELSE ? END, "
                          "CASE WHEN u.s = ? THEN NULL ELSE CAST(? AS timestamp) END, "
                          "u.c FROM unnest(CAST(? AS text[]), CAST(? AS text[]), "
                          "CAST(? AS text[])) AS u(a, s, c)"_s),
                 {runId, name, Pending, replyText, Pending, time,
                  textArray(rows, from, count, &NewRow::address, 80),
                  textArray(rows, from, count, &NewRow::state, 10),
                  textArray(rows, from, count, &NewRow::customer, 15)});
            continue;
        }
        QString marks = u"(?, ?, ?, ?, ?, ?, ?)"_s;
        for (qsizetype i = 1; i < count; ++i)
            marks += u", (?, ?, ?, ?, ?, ?, ?)"_s;
        QVariantList binds;
        binds.reserve(count * 7);
        for (qsizetype i = from; i < from + count; ++i) {
            const NewRow& r = rows.at(i);
            const bool pending = r.state == Pending;
            binds << runId << name << r.address.left(80) << r.state
                  << (pending ? QString() : replyText) << (pending ? QVariant() : time)
                  << (r.customer.isEmpty() ? QString(""_L1) : r.customer.left(15));
        }
        exec(prepared(u"INSERT INTO EMAILAJOOS (AjoId, eMRyhma, eMail, Tila, Vastaus, Aika, "
                      "AsNo) VALUES %1"_s.arg(marks)),
             binds);
    }
    if (tx)
        tx->Commit();
}

void SendLedger::updateAddresses(const QString& set, const QVariantList& setBinds, qint64 runId,
                                 const QString& list, const QStringList& addresses)
{
    if (addresses.isEmpty())
        return;
    auto statement = [&](qsizetype from, qsizetype count) {
        QString marks = u"?"_s;
        for (qsizetype i = 1; i < count; ++i)
            marks += u", ?"_s;
        QVariantList binds = setBinds;
        binds << runId << list;
        for (qsizetype i = 0; i < count; ++i)
            binds << addresses.at(from + i);
        exec(prepared(u"UPDATE EMAILAJOOS SET %1 WHERE AjoId = ? AND eMRyhma = ? AND "
                      "eMail IN (%2)"_s.arg(set, marks)),
             binds);
    };
    // One statement commits by itself; more than one go together.
    if (addresses.size() <= kAddressesPerStatement) {
        statement(0, addresses.size());
        return;
    }
    TDbTransaction tx(*m_db);
    for (qsizetype from = 0; from < addresses.size(); from += kAddressesPerStatement)
        statement(from, qMin<qsizetype>(kAddressesPerStatement, addresses.size() - from));
    tx.Commit();
}

void SendLedger::setState(qint64 runId, const QString& list, const QStringList& addresses,
                          const QString& state, const QString& reply, const QDateTime& when)
{
    updateAddresses(u"Tila = ?, Vastaus = ?, Aika = ?"_s,
                    {state, reply.left(ReplyLength), timeValue(when)}, runId, list, addresses);
}

void SendLedger::markState(qint64 runId, const QString& list, const QStringList& addresses,
                           const QString& state)
{
    updateAddresses(u"Tila = ?"_s, {state}, runId, list, addresses);
}

void SendLedger::settleUncertain(qint64 runId, const QString& list, const QString& state,
                                 const QString& reply, const QDateTime& when)
{
    exec(prepared(u"UPDATE EMAILAJOOS SET Tila = ?, Vastaus = ?, Aika = ? "
                  "WHERE AjoId = ? AND eMRyhma = ? AND Tila = ?"_s),
         {state, reply.left(ReplyLength), timeValue(when), runId, list, Uncertain});
}

int SendLedger::resetUncertain(qint64 runId)
{
    QSqlQuery& q = prepared(u"UPDATE EMAILAJOOS SET Tila = ? WHERE AjoId = ? AND Tila = ?"_s);
    exec(q, {Pending, runId, Uncertain});
    return q.numRowsAffected();
}

void SendLedger::countStates(LedgerRun* run)
{
    QSqlQuery& q =
        prepared(u"SELECT Tila, COUNT(*) FROM EMAILAJOOS WHERE AjoId = ? GROUP BY Tila"_s);
    exec(q, {run->id});
    while (q.next()) {
        const QString state = q.value(0).toString();
        const int n = q.value(1).toInt();
        if (state == Pending)
            run->pending = n;
        else if (state == Accepted)
            run->accepted = n;
        else if (state == Refused)
            run->refused = n;
        else if (state == Uncertain)
            run->uncertain = n;
    }
    q.finish();
}

namespace {

// The run's own columns, then the message's (messageColumns).
QString runColumns()
{
    return u"AjoId, Alku, Loppu, Tila, Listat"_s + messageColumns();
}

LedgerRun runOf(const QSqlQuery& q)
{
    LedgerRun r;
    r.id = q.value(0).toLongLong();
    r.started = timeOf(q.value(1));
    r.ended = timeOf(q.value(2));
    r.endedState = q.value(3).toString() == kEnded;
    r.closed = q.value(3).toString() == kClosed;
    const QString lists = q.value(4).toString();
    r.lists = lists.isEmpty() ? QStringList() : lists.split(u'\n');
    int column = 5;
    for (const runmessage::Field& f : runmessage::fields) {
        if (f.stored)
            r.*f.stored = q.value(column++).toString();
    }
    return r;
}

} // namespace

bool SendLedger::loadRun(qint64 runId, LedgerRun* out)
{
    QSqlQuery& q = prepared(u"SELECT %1 FROM EMAILAJO WHERE AjoId = ?"_s.arg(runColumns()));
    exec(q, {runId});
    if (!q.next()) {
        q.finish();
        return false;
    }
    *out = runOf(q);
    q.finish();
    countStates(out);
    return true;
}

QList<LedgerRun> SendLedger::unfinishedRuns()
{
    QSqlQuery& q = prepared(
        u"SELECT %1 FROM EMAILAJO r WHERE r.Tila <> ? AND (r.Tila <> ? OR EXISTS (SELECT 1 "
        "FROM EMAILAJOOS o WHERE o.AjoId = r.AjoId AND o.Tila IN (?, ?))) ORDER BY r.AjoId DESC"_s
            .arg(runColumns()));
    exec(q, {kClosed, kEnded, Pending, Uncertain});
    QList<LedgerRun> runs;
    while (q.next())
        runs.append(runOf(q));
    q.finish();
    for (LedgerRun& r : runs) {
        countStates(&r);
        r.inProgress = !r.endedState && runInProgress(r.id);
    }
    return runs;
}

qint64 SendLedger::unfinishedRunOf(const QString& templateId, const QString& subject,
                                   const QString& text)
{
    // The columns keep what fits in them; the message compares as it was kept.
    const QStringList lines = mailstore::messageLines(text);
    for (const LedgerRun& r : unfinishedRuns()) {
        if (r.templateId == templateId.left(mailstore::IdLength) &&
            r.subject == subject.left(kSubjectLength) && mailstore::messageLines(r.text) == lines)
            return r.id;
    }
    return 0;
}

SendLedger::CloseOutcome SendLedger::closeRun(qint64 runId)
{
    LedgerRun run;
    if (!loadRun(runId, &run))
        return CloseOutcome::NoSuchRun;
    if (!holdRun(runId))
        return CloseOutcome::InProgress;
    try {
        exec(prepared(u"UPDATE EMAILAJO SET Tila = ? WHERE AjoId = ?"_s), {kClosed, runId});
    } catch (...) {
        releaseRun(runId);
        throw;
    }
    releaseRun(runId);
    return CloseOutcome::Closed;
}

QList<LedgerRecipient> SendLedger::recipients(qint64 runId, const QString& list)
{
    QSqlQuery& q = prepared(u"SELECT eMRyhma, eMail, Tila, Vastaus, Aika, AsNo FROM EMAILAJOOS "
                            "WHERE AjoId = ? AND eMRyhma = ? ORDER BY eMail"_s);
    exec(q, {runId, list});
    QList<LedgerRecipient> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toString(), timeOf(q.value(4)), q.value(5).toString()});
    q.finish();
    return out;
}

QList<LedgerRecipient> SendLedger::recipientsIn(qint64 runId, const QString& state)
{
    QSqlQuery& q = prepared(u"SELECT eMRyhma, eMail, Tila, Vastaus, Aika FROM EMAILAJOOS "
                            "WHERE AjoId = ? AND Tila = ? ORDER BY eMRyhma, eMail"_s);
    exec(q, {runId, state});
    QList<LedgerRecipient> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toString(), timeOf(q.value(4))});
    q.finish();
    return out;
}
