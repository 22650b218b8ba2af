// The production record on SQLite and on a throwaway PostgreSQL cluster: rows of passing, failing
// and killed runs, ledger uniqueness across processes, a recorder killed at random, the report.
#include "recorddb.h"
#include "recordreport.h"
#include "recordwriter.h"

#include "download.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QVariant>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << s.toStdString();
}

namespace {

const SerialSeries series{0x0800F000, 0x1000, 3}; // the child's series

QString childPath()
{
    return QCoreApplication::applicationDirPath() + "/recordchild";
}

// A plain connection to the record, beside RecordDb's own; removed with removeDatabase(name).
QSqlDatabase rawConnection(const QString &location, const QString &name)
{
    if (!RecordDb::isPostgres(location)) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(location);
        db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=30000");
        db.open();
        return db;
    }
    const QUrl url(location);
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
    db.setHostName(url.host());
    db.setPort(url.port());
    db.setUserName(url.userName());
    db.setDatabaseName(url.path().mid(1));
    db.open();
    return db;
}

// Drops the tables a previous case left, so every case starts from an empty record.
void resetPostgres(const QString &location)
{
    {
        QSqlDatabase db = rawConnection(location, "reset");
        ASSERT_TRUE(db.isOpen());
        QSqlQuery(db).exec("DROP TABLE IF EXISTS runs, serial_ledger, schema_version");
    }
    QSqlDatabase::removeDatabase("reset");
}

class Backend : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        if (QString(GetParam()) == "sqlite") {
            location = dir.filePath("record.sqlite");
            return;
        }
        location = qEnvironmentVariable("QUORVEL_TEST_PG");
        // Never passes without a server: run through with-postgres.sh.
        ASSERT_FALSE(location.isEmpty()) << "QUORVEL_TEST_PG not set";
        resetPostgres(location);
    }
    QTemporaryDir dir;
    QString location;
};

RunRecord sample(const QString &probe)
{
    RunRecord r;
    r.toolVersion = "1.97";
    r.probeSerial = probe;
    r.probeFirmware = "1.95";
    r.chipModel = 4;
    r.deviceId = 0x00235100;
    r.jobFile = "line.qjob";
    r.jobDigest = "ab12";
    r.files = {{"app.bin", 0x0, 2048, 0xCAFEF00D}, {"ld.hex", 0x00100000, 512, 0x1}};
    r.options = R"({"erase":1})";
    return r;
}

TEST_P(Backend, PassingFailingAndKilledRunsAndTheirSerials)
{
    RecordDb db;
    ASSERT_TRUE(db.open(location)) << qPrintable(db.lastError());
    quint32 v = 0;
    const qint64 pass = db.beginRun(sample("P1"));
    ASSERT_TRUE(db.allocateSerial(series, pass, &v));
    ASSERT_TRUE(db.finishRun(pass, true, 0, "烧写成功！"));
    const qint64 fail = db.beginRun(sample("P2"));
    ASSERT_TRUE(db.allocateSerial(series, fail, &v));
    ASSERT_TRUE(db.finishRun(fail, false, 8, "烧写错误！"));

    // A recorder killed in the middle of its run.
    QProcess child;
    child.start(childPath(), {"hang", location});
    ASSERT_TRUE(child.waitForReadyRead(20000));
    const qint64 killed = child.readLine().trimmed().toLongLong();
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    EXPECT_EQ(db.markInterrupted(), 1);
    EXPECT_FALSE(db.finishRun(killed, true, 0, "late"));

    ASSERT_TRUE(db.allocateSerial(series, pass, &v));
    EXPECT_EQ(v, 0x1009u); // voided values are never handed out again

    struct Row
    {
        qint64 id;
        const char *status;
        int result;
        const char *message;
        quint32 serial;
    };
    const Row rows[] = {{pass, "passed", 0, "烧写成功！", 0x1009},
                        {fail, "failed", 8, "烧写错误！", 0x1003},
                        {killed, "interrupted", -1, "", 0x1006}};
    const QVector<RecordedRun> runs = db.runs();
    ASSERT_EQ(runs.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].id, rows[i].id);
        EXPECT_EQ(runs[i].status, rows[i].status);
        EXPECT_EQ(runs[i].result, rows[i].result);
        EXPECT_EQ(runs[i].message, QString::fromUtf8(rows[i].message));
        EXPECT_EQ(runs[i].record.serial, rows[i].serial);
        EXPECT_EQ(runs[i].endedUtc.isValid(), i < 2);
    }
    const RunRecord &r = runs[0].record;
    EXPECT_EQ(r.files.size(), 2);
    EXPECT_EQ(r.files[1].name, "ld.hex");
    EXPECT_EQ(r.files[1].address, 0x00100000u);
    EXPECT_EQ(r.files[0].crc32, 0xCAFEF00Du);
    EXPECT_EQ(r.deviceId, 0x00235100u);
    EXPECT_EQ(r.jobDigest, "ab12");
    EXPECT_GE(runs[0].durationMs, 0);

    const QVector<QPair<quint32, QString>> expected = {
        {0x1000, "used"}, {0x1003, "void"}, {0x1006, "void"}, {0x1009, "allocated"}};
    EXPECT_EQ(db.ledger(series), expected);
}

// A run's end and the sweep of dead runs meet on one row while a third connection holds it;
// whichever goes first wins, the other changes nothing. PostgreSQL queues them in the order they
// blocked, so both orders are forced there; SQLite's busy wait picks one.
TEST_P(Backend, AnEndRacingAnInterruptionLeavesOneOutcome)
{
    const bool pg = RecordDb::isPostgres(location);
    RecordDb db;
    ASSERT_TRUE(db.open(location)) << qPrintable(db.lastError());
    QSqlDatabase raw = rawConnection(location, "raw");
    QSqlDatabase watch = rawConnection(location, "watch");
    ASSERT_TRUE(raw.isOpen() && watch.isOpen());
    const auto waitingOnLocks = [&](int count) {
        if (!pg) {
            QThread::msleep(300); // SQLite's waits cannot be seen from outside
            return;
        }
        for (int i = 0; i < 1000; ++i) {
            QSqlQuery q(watch);
            if (q.exec("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'")
                && q.next() && q.value(0).toInt() == count)
                return;
            QThread::msleep(10);
        }
        ADD_FAILURE() << count << " sessions never waited";
    };

    for (const bool endFirst : {true, false}) {
        SCOPED_TRACE(endFirst ? "end first" : "interruption first");
        const qint64 id = db.beginRun(sample("P1"));
        quint32 value = 0;
        ASSERT_TRUE(db.allocateSerial(series, id, &value));

        std::atomic<int> opened{0};
        std::atomic<bool> go[2] = {{false}, {false}};
        bool ended = false;
        int interrupted = -1;
        QString endError;
        // Each side opens its own connection first: opening sweeps dead runs too.
        const auto side = [&](int k, auto act) {
            return std::thread([&, k, act] {
                RecordDb own;
                const bool ok = own.open(location);
                ++opened;
                while (!go[k])
                    QThread::msleep(1);
                if (ok)
                    act(own);
            });
        };
        std::thread ender = side(0, [&](RecordDb &own) {
            ended = own.finishRun(id, true, 0, "ok");
            endError = own.lastError();
        });
        std::thread sweeper = side(1, [&](RecordDb &own) { interrupted = own.markInterrupted(); });
        while (opened < 2)
            QThread::msleep(1);
        // The run's process looks dead from now on, and the row is held.
        QSqlQuery q(raw);
        ASSERT_TRUE(q.exec(QString("UPDATE runs SET process_start = -2 WHERE id = %1").arg(id)));
        ASSERT_TRUE(q.exec(pg ? "BEGIN" : "BEGIN IMMEDIATE"));
        if (pg) {
            ASSERT_TRUE(q.exec(QString("SELECT id FROM runs WHERE id = %1 FOR UPDATE").arg(id)));
        }
        go[endFirst ? 0 : 1] = true;
        waitingOnLocks(1);
        go[endFirst ? 1 : 0] = true;
        waitingOnLocks(2);
        ASSERT_TRUE(q.exec("COMMIT"));
        ender.join();
        sweeper.join();

        ASSERT_NE(interrupted, -1);
        EXPECT_NE(ended, interrupted == 1) << qPrintable(endError);
        if (pg) {
            EXPECT_EQ(ended, endFirst);
        }
        if (!ended) {
            EXPECT_EQ(endError, QString("run %1 is not open in the record").arg(id));
        }
        const RecordedRun row = db.runs().constLast();
        ASSERT_EQ(row.id, id);
        EXPECT_EQ(row.status, ended ? "passed" : "interrupted");
        EXPECT_EQ(row.endedUtc.isValid(), ended);
        EXPECT_EQ(db.ledger(series).constLast().first, value);
        EXPECT_EQ(db.ledger(series).constLast().second, QString(ended ? "used" : "void"));

        // A row moves once: neither a second end nor a late interruption changes it.
        EXPECT_FALSE(db.finishRun(id, false, 8, "again"));
        EXPECT_FALSE(db.interruptRun(id, 0, "late"));
        EXPECT_EQ(db.runs().constLast().status, row.status);
        EXPECT_EQ(db.ledger(series).constLast().second, QString(ended ? "used" : "void"));
    }
    raw = watch = QSqlDatabase();
    QSqlDatabase::removeDatabase("raw");
    QSqlDatabase::removeDatabase("watch");
}

// At one address no value is issued twice, whichever series asks: a series started inside another
// one's values is refused there, naming who had the value.
TEST_P(Backend, NoValueIsIssuedTwiceAtOneAddress)
{
    RecordDb db;
    ASSERT_TRUE(db.open(location)) << qPrintable(db.lastError());
    const quint32 at = 0x3000;
    const SerialSeries first{at, 100, 1};
    qint64 runOf[107] = {};
    for (quint32 v = 100; v <= 105; ++v) {
        quint32 value = 0;
        runOf[v] = db.beginRun(sample("P1"));
        ASSERT_TRUE(db.allocateSerial(first, runOf[v], &value));
        ASSERT_EQ(value, v);
        if (v < 105) { // 105 stays reserved by a run still going
            ASSERT_TRUE(db.finishRun(runOf[v], v != 101, v != 101 ? 0 : 8, "r"));
        }
    }
    const QString refusal = QString::fromUtf8("地址0x00003000的滚码值%1已分配给烧录记录%2（%3），"
                                              "不会重复分配");
    const struct
    {
        SerialSeries series;
        quint32 value; // given, or refused when `holder` is set
        quint32 holder;
        const char *state;
        const char *shown;
    } cases[] = {
        {{at, 105, 1}, 105, 105, "已预留", "0x00000069"},
        {{at, 101, 2}, 101, 101, "已作废", "0x00000065"},
        {{at, 102, 7}, 102, 102, "已使用", "0x00000066"},
        {{at, 106, 1}, 106, 0, nullptr, nullptr}, // right after the first series: new values
        {first, 106, 106, "已预留", "0x0000006A"}, // and now the first series would repeat it
        {{at + 4, 105, 1}, 105, 0, nullptr, nullptr}, // another address has its own values
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        const qint64 run = db.beginRun(sample("P2"));
        quint32 value = 0;
        const bool given = db.allocateSerial(c.series, run, &value);
        EXPECT_EQ(given, c.holder == 0) << qPrintable(db.lastError());
        if (given) {
            EXPECT_EQ(value, c.value);
            runOf[c.value] = run;
            continue;
        }
        EXPECT_EQ(db.lastError(),
                  refusal.arg(c.shown).arg(runOf[c.holder]).arg(QString::fromUtf8(c.state)));
        EXPECT_EQ(value, 0u);
    }
    // A refused series took nothing: it stays refused, and the ledger holds each value once.
    EXPECT_TRUE(db.ledger({at, 105, 1}).isEmpty());
    EXPECT_EQ(db.ledger({at, 106, 1}), (QVector<QPair<quint32, QString>>{{106, "allocated"}}));
    EXPECT_EQ(db.ledger(first).size(), 6);
}

TEST_P(Backend, EightProcessesShareOneLedger)
{
    {
        RecordDb db; // schema first, so the children do not all race to create it
        ASSERT_TRUE(db.open(location)) << qPrintable(db.lastError());
    }
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 8; ++i) {
        children.push_back(std::make_unique<QProcess>());
        children.back()->start(childPath(), {"allocate", location, "100"});
    }
    QSet<quint32> values;
    int total = 0;
    for (auto &c : children) {
        ASSERT_TRUE(c->waitForFinished(120000));
        ASSERT_EQ(c->exitCode(), 0) << c->readAllStandardError().constData();
        for (const QByteArray &line : c->readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            values.insert(line.toUInt());
            ++total;
        }
    }
    EXPECT_EQ(total, 800);
    QSet<quint32> series800;
    for (quint32 k = 0; k < 800; ++k)
        series800.insert(0x1000 + 3 * k);
    EXPECT_EQ(values, series800);
}

INSTANTIATE_TEST_SUITE_P(Record, Backend, ::testing::Values("sqlite", "postgresql"));

TEST(RecordCrash, KilledAtRandomLeavesASoundRecord)
{
    QTemporaryDir dir;
    const QString location = dir.filePath("record.sqlite");
    QMap<qint64, QString> done; // what the child saw committed
    QRandomGenerator random(1234);
    for (int round = 0; round < 12; ++round) {
        QProcess child;
        child.start(childPath(), {"runs", location});
        ASSERT_TRUE(child.waitForStarted());
        // The kill lands at a random moment after the child's first commit, however slow its
        // start under load.
        QByteArray out;
        while (!out.contains('\n') && child.waitForReadyRead(30000))
            out += child.readAllStandardOutput();
        ASSERT_TRUE(out.contains('\n')) << "the child committed no run";
        QThread::msleep(random.bounded(120));
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        out += child.readAllStandardOutput();
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 3)
                done.insert(f[1].toLongLong(), QString(f[2]));
        }
    }
    RecordDb db;
    ASSERT_TRUE(db.open(location)) << qPrintable(db.lastError());
    QSet<quint32> serials;
    int cutOff = 0;
    for (const RecordedRun &r : db.runs()) {
        // A run the child saw committed keeps its result; a kill cuts off at most one other.
        if (done.contains(r.id))
            EXPECT_EQ(r.status, done.value(r.id)) << r.id;
        else
            ++cutOff;
        EXPECT_NE(r.status, "started") << r.id;
        if (r.record.hasSerial) {
            EXPECT_FALSE(serials.contains(r.record.serial)) << r.record.serial;
            serials.insert(r.record.serial);
        }
    }
    EXPECT_GE(done.size(), 12);
    EXPECT_LE(cutOff, 12);
    {
        QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "check");
        check.setDatabaseName(location);
        ASSERT_TRUE(check.open());
        QSqlQuery q(check);
        ASSERT_TRUE(q.exec("PRAGMA integrity_check") && q.next());
        EXPECT_EQ(q.value(0).toString(), "ok");
    }
    QSqlDatabase::removeDatabase("check");
}

TEST(RecordOpen, RefusesWhatItCannotRecordInto)
{
    QTemporaryDir dir;
    const QString corrupt = dir.filePath("corrupt.sqlite");
    QFile f(corrupt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
    f.close();
    const QString newer = dir.filePath("newer.sqlite");
    {
        RecordDb db;
        ASSERT_TRUE(db.open(newer));
    }
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
        raw.setDatabaseName(newer);
        ASSERT_TRUE(raw.open());
        QSqlQuery(raw).exec("UPDATE schema_version SET version = 4");
    }
    QSqlDatabase::removeDatabase("raw");

    const struct
    {
        QString location;
        QString error;
    } cases[] = {
        {corrupt,
         "cannot read " + corrupt + ": file is not a database Unable to execute statement"},
        {newer, "record schema version 4, this program writes version 3"},
        {"postgresql://user@/",
         "bad PostgreSQL location postgresql://user@/: expected "
         "postgresql://user@host:port/dbname"},
    };
    for (const auto &c : cases) {
        RecordDb db;
        EXPECT_FALSE(db.open(c.location));
        EXPECT_EQ(db.lastError(), c.error);
        EXPECT_FALSE(db.isOpen());
        EXPECT_EQ(db.beginRun(sample("P")), -1);
    }
}

// A record written by the previous version keeps its runs, which all went through the dedicated
// probe, and takes the new columns.
TEST(RecordOpen, UpgradesAVersionOneRecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("v1.sqlite");
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "v1");
        raw.setDatabaseName(path);
        ASSERT_TRUE(raw.open());
        QSqlQuery q(raw);
        for (const char *sql :
             {"CREATE TABLE schema_version (version INTEGER NOT NULL)",
              "INSERT INTO schema_version VALUES (1)",
              "CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, started_utc TEXT NOT NULL,"
              " ended_utc TEXT, duration_ms INTEGER, host TEXT NOT NULL, pid INTEGER NOT NULL,"
              " process_start INTEGER NOT NULL, tool_version TEXT, probe_serial TEXT,"
              " probe_firmware TEXT, chip_model INTEGER, device_id INTEGER, job_file TEXT,"
              " job_digest TEXT, files TEXT, options TEXT, serial INTEGER, status TEXT NOT NULL,"
              " result INTEGER, message TEXT)",
              "INSERT INTO runs (started_utc, host, pid, process_start, probe_serial, status, "
              "result)"
              " VALUES ('2026-01-02T03:04:05.000Z', 'old', 1, 1, 'P1', 'passed', 0)",
              "CREATE TABLE serial_ledger (series_address INTEGER NOT NULL, series_first INTEGER"
              " NOT NULL, series_step INTEGER NOT NULL, seq INTEGER NOT NULL, value INTEGER NOT"
              " NULL, run_id INTEGER, state TEXT NOT NULL, PRIMARY KEY (series_address,"
              " series_first, series_step, seq))"})
            ASSERT_TRUE(q.exec(sql)) << sql;
    }
    QSqlDatabase::removeDatabase("v1");

    RecordDb db;
    ASSERT_TRUE(db.open(path)) << db.lastError().toStdString();
    RunRecord swd = sample("P2");
    swd.via = "swd";
    swd.target = "QB48";
    const qint64 id = db.beginRun(swd);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(db.finishRun(id, true, 0, "ok", 0, SectorCounts{1, 2, 29},
                             RunCheck{"0a1b2c3d4e5f6071", "passed", "SELFTEST PASS\n"}));
    const QVector<RecordedRun> runs = db.runs();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].record.probeSerial, "P1");
    EXPECT_EQ(runs[0].record.via, "vendor");
    EXPECT_EQ(runs[0].record.target, "");
    EXPECT_EQ(runs[0].sectors.skipped, -1);
    EXPECT_EQ(runs[1].record.via, "swd");
    EXPECT_EQ(runs[1].record.target, "QB48");
    EXPECT_EQ(runs[1].sectors.erased, 1);
    EXPECT_EQ(runs[1].sectors.programmed, 2);
    EXPECT_EQ(runs[1].sectors.skipped, 29);
    EXPECT_EQ(runs[1].record.chipUid, "0a1b2c3d4e5f6071");
    EXPECT_EQ(runs[1].functional, "passed");
    EXPECT_EQ(runs[1].functionalText, "SELFTEST PASS\n");
    EXPECT_EQ(runs[0].record.chipUid, "");
    EXPECT_EQ(runs[0].functional, "");
    {
        // The ledger's lookup of a value across series gets its index in an older record too.
        QSqlQuery q(rawConnection(path, "index"));
        EXPECT_TRUE(q.exec("SELECT 1 FROM sqlite_master WHERE name = 'serial_ledger_value'")
                    && q.next());
        EXPECT_TRUE(q.exec("SELECT version FROM schema_version") && q.next());
        EXPECT_EQ(q.value(0).toInt(), 3);
        EXPECT_FALSE(q.next());
    }
    QSqlDatabase::removeDatabase("index");
}

TEST(RecordJob, DigestAndFilesFromTheJobRecord)
{
    Download d;
    ChipRecord chip{4, 0x00235100};
    d.chip = &chip;
    d.eraseMode = 1;
    d.programEnabled = 1;
    d.verifyEnabled = 1;
    d.rollingCodeAddress = 0x0800F000;
    d.rollingCodeStep = 3;
    d.rollingCodeValue = 0x1000;
    uint8_t bytes[] = {1, 2, 3, 4};
    d.fileCount = 2;
    d.fileName[0] = "a.bin";
    d.imageAddress[0] = 0x2000;
    d.imageLength[0] = 4;
    d.imageData[0] = bytes;
    d.fileName[1] = "unloaded.hex"; // listed but without image: counts as empty, never read
    d.imageAddress[1] = 0x8000;
    d.imageLength[1] = 100;
    const RunRecord r = runRecordFrom(d, "P7", "1.95", "line.qjob");
    EXPECT_EQ(r.jobDigest, "ae7b9b7bda9449afe37d225aef85bb4783d2beb3e2b3f22ae410b9775423b4f9");
    EXPECT_EQ(r.files.size(), 2);
    EXPECT_EQ(r.files[0].crc32, 0xB63CFBCDu);
    EXPECT_EQ(r.files[1].length, 0u);
    EXPECT_FALSE(r.hasSerial);
    EXPECT_EQ(r.deviceId, 0x00235100u);
    bytes[3] = 5;
    EXPECT_EQ(jobDigest(d), "4c441d48644e2a3760537e51be16120100eec3a7a10eccdeeccd6db9aa5eabe0");
}

RecordedRun reportRun(qint64 id, const char *job, const char *probe, const char *status, int result,
                      const char *message)
{
    RecordedRun r;
    r.id = id;
    r.record.startedUtc = QDateTime(QDate(2026, 12, 8), QTime(9, 0, int(id)), Qt::UTC);
    r.record.host = "st1";
    r.record.probeSerial = probe;
    r.record.jobFile = job;
    r.record.jobDigest = "0123456789abcdef";
    r.record.files = {{"a,b.bin", 0x08000000, 16, 0xDEADBEEF}};
    r.status = status;
    r.result = result;
    r.message = message;
    if (result >= 0) {
        r.endedUtc = r.record.startedUtc.addMSecs(1500);
        r.durationMs = 1500;
    }
    return r;
}

TEST(RecordReport, TotalsPerJobAndProbeAndCsv)
{
    const QVector<RecordedRun> runs = {
        reportRun(1, "a.qjob", "P1", "passed", 0, "ok"),
        reportRun(2, "a.qjob", "P2", "failed", 8, "烧写错误！"),
        reportRun(3, "", "P1", "passed", 0, "ok"),
        reportRun(4, "a.qjob", "P1", "interrupted", -1, ""),
        reportRun(5, "a.qjob", "P2", "started", -1, ""),
        reportRun(6, "", "P2", "failed", 9, "=say \"hi\""),
    };
    const RecordReport report(runs);
    EXPECT_EQ(report.text(),
              "total  passed 2  failed 3  yield 40.0%  running 1\n"
              "job 0123456789ab  passed 1  failed 1  yield 50.0%\n"
              "job a.qjob  passed 1  failed 2  yield 33.3%  running 1\n"
              "probe P1  passed 2  failed 1  yield 66.7%\n"
              "probe P2  passed 0  failed 2  yield 0.0%  running 1\n"
              "result 8  1\nresult 9  1\ninterrupted  1\n");
    EXPECT_EQ(report.json().value("failuresByCode").toObject(),
              (QJsonObject{{"interrupted", 1}, {"8", 1}, {"9", 1}}));
    const QString csv = RecordReport::csv({runs[0], runs[5]});
    EXPECT_EQ(csv,
              "id,started_utc,ended_utc,duration_ms,host,tool_version,probe_serial,"
              "probe_firmware,chip_model,device_id,job_file,job_digest,files,options,serial,"
              "status,result,message,via,result_text,chip_uid,functional,functional_text\r\n"
              "1,2026-12-08T09:00:01.000Z,2026-12-08T09:00:02.500Z,1500,st1,,P1,,0,0x00000000,"
              "a.qjob,0123456789abcdef,\"a,b.bin@0x08000000+16/0xDEADBEEF\",,,passed,0,ok,vendor,"
              "烧写成功！,,,\r\n"
              "6,2026-12-08T09:00:06.000Z,2026-12-08T09:00:07.500Z,1500,st1,,P2,,0,0x00000000,"
              ",0123456789abcdef,\"a,b.bin@0x08000000+16/0xDEADBEEF\",,,failed,9,"
              "\"'=say \"\"hi\"\"\",vendor,滚码错误！,,,\r\n");
}

TEST(RecordLocation, APasswordIsNeverShown)
{
    const struct
    {
        const char *typed;
        const char *shown;
    } cases[] = {
        {"postgresql://line:s3cret@db.plant:5433/record",
         "postgresql://line:****@db.plant:5433/record"},
        {"postgres://line:p@ss@db/record", "postgres://line:****@db/record"},
        {"postgresql://line@db/record", "postgresql://line@db/record"},
        {"postgresql://db/record", "postgresql://db/record"},
        {"postgresql://line:x@", "postgresql://line:****@"},
        {"/srv/user:pw@host/record.sqlite", "/srv/user:pw@host/record.sqlite"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecordDb::displayLocation(c.typed), c.shown) << c.typed;
}

TEST_P(Backend, RunsStreamOldestFirstCountInTheDatabaseAndPageNewestFirst)
{
    RecordDb db;
    ASSERT_TRUE(db.open(location)) << qPrintable(db.lastError());
    const char *const outcome[] = {"passed", "failed", "passed", "started", "interrupted"};
    for (int i = 0; i < 5; ++i) {
        RunRecord r = sample(QString("P%1").arg(i));
        r.startedUtc = QDateTime(QDate(2026, 12, 1 + i), QTime(8, 0), Qt::UTC);
        r.jobDigest = i % 2 ? "odd" : "even";
        const qint64 id = db.beginRun(r);
        ASSERT_GE(id, 0);
        if (outcome[i] == QString("interrupted")) {
            ASSERT_TRUE(db.interruptRun(id, -1, "stopped"));
        } else if (outcome[i] != QString("started")) {
            ASSERT_TRUE(db.finishRun(id, outcome[i] == QString("passed"), i, "done"));
        }
    }
    QStringList streamed;
    ASSERT_TRUE(db.forEachRun(QDateTime(QDate(2026, 12, 2), QTime(0, 0), Qt::UTC),
                              [&](const RecordedRun &r) {
                                  streamed << r.record.probeSerial + ' ' + r.status;
                                  return streamed.size() < 3; // stops after the third
                              }));
    EXPECT_EQ(streamed, QStringList({"P1 failed", "P2 passed", "P3 started"}));

    auto serials = [](const QVector<RecordedRun> &rows) {
        QStringList out;
        for (const RecordedRun &r : rows)
            out << r.record.probeSerial;
        return out;
    };
    EXPECT_EQ(serials(db.newestRuns(0, 2)), QStringList({"P4", "P3"}));
    EXPECT_EQ(serials(db.newestRuns(2, 2)), QStringList({"P2", "P1"}));
    EXPECT_EQ(serials(db.newestRuns(4, 2)), QStringList({"P0"}));
    EXPECT_EQ(serials(db.runs(QDateTime(), 2)), QStringList({"P3", "P4"}));

    const struct
    {
        QDateTime since;
        QByteArray job;
        qint64 passed, failed, running;
    } counts[] = {
        {QDateTime(), QByteArray(), 2, 2, 1},
        {QDateTime(), "even", 2, 1, 0},
        {QDateTime(), "odd", 0, 1, 1},
        {QDateTime(QDate(2026, 12, 3), QTime(0, 0), Qt::UTC), QByteArray(), 1, 1, 1},
        {QDateTime(), "none", 0, 0, 0},
    };
    for (const auto &c : counts) {
        RunCounts n;
        ASSERT_TRUE(db.countRuns(c.since, c.job, &n)) << qPrintable(db.lastError());
        EXPECT_EQ(QVector<qint64>({n.passed, n.failed, n.running}),
                  QVector<qint64>({c.passed, c.failed, c.running}))
            << c.job.constData();
    }
}

// A board programmed again keeps the serial it carries; --new-serial gives it a new one, and a
// failed re-run voids nothing that was used.
TEST_P(Backend, AChipKeepsItsSerialUnlessANewOneIsAsked)
{
    RecordDb db;
    ASSERT_TRUE(db.open(location)) << qPrintable(db.lastError());
    const struct
    {
        const char *uid;
        bool newSerial;
        bool passed;
        quint32 serial;
    } runs[] = {
        {"aa01", false, true, 0x1000},  {"bb02", false, true, 0x1003}, // two boards, one image
        {"aa01", false, false, 0x1000}, // programmed again, failed: its serial stays used
        {"aa01", true, true, 0x1006},   {"aa01", false, true, 0x1006}, // the newest one it holds
        {"", false, true, 0x1009}, // no identity read: a new value as before
    };
    for (const auto &r : runs) {
        const qint64 id = db.beginRun(sample("P1"));
        quint32 value = 0;
        ASSERT_TRUE(db.allocateSerial(series, id, &value, r.uid, r.newSerial))
            << qPrintable(db.lastError());
        EXPECT_EQ(value, r.serial) << r.uid;
        ASSERT_TRUE(db.finishRun(id, r.passed, r.passed ? 0 : 8, "done", 0, SectorCounts(),
                                 RunCheck{QString(), r.passed ? "passed" : "failed", "x"}));
    }
    using Entry = QPair<quint32, QString>;
    EXPECT_EQ(
        db.ledger(series),
        (QVector<Entry>{{0x1000, "used"}, {0x1003, "used"}, {0x1006, "used"}, {0x1009, "used"}}));
    const QVector<RecordedRun> rows = db.runs();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[1].record.chipUid, "bb02");
    EXPECT_EQ(rows[2].record.serial, 0x1000u);
    EXPECT_EQ(rows[2].functional, "failed");
}

TEST(RecordReport, ChipIdentityAndSelfTestAreTheLastCsvColumns)
{
    RecordedRun r;
    r.id = 3;
    r.record.startedUtc = QDateTime(QDate(2026, 12, 8), QTime(9, 0), Qt::UTC);
    r.record.via = "swd";
    r.record.chipUid = "0011223344556677";
    r.status = "failed";
    r.result = 55;
    r.functional = "failed";
    r.functionalText = "SELFTEST FAIL adc\n";
    EXPECT_EQ(RecordReport::csvRow(r),
              "3,2026-12-08T09:00:00.000Z,,,,,,,0,0x00000000,,,,,,failed,55,,swd,"
              "烧录成功，自检失败,0011223344556677,failed,\"SELFTEST FAIL adc\n\"\r\n");
}

// Another station holding the write lock must not hold up the probe that hands over its end.
TEST(RecordWriter, APostReturnsWhileTheRecordIsLockedAndLandsOnceItIsFree)
{
    QTemporaryDir dir;
    const QString location = dir.filePath("record.sqlite");
    RecordDb setup;
    ASSERT_TRUE(setup.open(location)) << qPrintable(setup.lastError());
    const qint64 id = setup.beginRun(sample("P1"));
    ASSERT_GE(id, 0);
    setup.close();
    {
        RecordWriter writer;
        QString opened;
        writer.call([&](RecordDb &db) {
            db.open(location);
            opened = db.connectionName();
        });
        ASSERT_FALSE(opened.isEmpty());
        QSqlDatabase other = rawConnection(location, "holder");
        ASSERT_TRUE(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
        std::atomic<bool> written{false};
        QString sameConnection;
        writer.post([&](RecordDb &db) {
            sameConnection = db.connectionName();
            written = db.finishRun(id, true, 0, "ok");
        });
        EXPECT_FALSE(written); // still waiting for the lock the other station holds
        ASSERT_TRUE(QSqlQuery(other).exec("COMMIT"));
        writer.drain();
        EXPECT_TRUE(written);
        EXPECT_EQ(sameConnection, opened); // one open for the gang, not one per board
        other.close();
    }
    QSqlDatabase::removeDatabase("holder");
    RecordDb check;
    ASSERT_TRUE(check.open(location));
    EXPECT_EQ(check.runs().constLast().status, "passed");
}

TEST(RecordReport, UserTextWithPlaceholdersComesOutAsWritten)
{
    RecordedRun r;
    r.id = 7;
    r.record.startedUtc = QDateTime(QDate(2026, 12, 8), QTime(9, 0), Qt::UTC);
    r.record.jobFile = "job%1.qjob";
    r.record.probeSerial = "P%2";
    r.record.files = {{"fw%1.bin", 0x1000, 20000, 0xAB}};
    r.status = "passed";
    r.result = 0;
    const QString row = RecordReport::csvRow(r);
    EXPECT_TRUE(row.contains(",fw%1.bin@0x00001000+20000/0x000000AB,")) << qPrintable(row);
    EXPECT_EQ(RecordReport({r}).text(),
              "total  passed 1  failed 0  yield 100.0%\n"
              "job job%1.qjob  passed 1  failed 0  yield 100.0%\n"
              "probe P%2  passed 1  failed 0  yield 100.0%\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
