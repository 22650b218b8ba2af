// The production record: one row per programming run in an SQLite file or a PostgreSQL database,
// and the serial ledger that hands out rolling-code values no run ever gets twice.
#pragma once

#include "runrecord.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <functional>

class QSqlDatabase;

// A rolling-code series: where the value goes, its first value and its step.
struct SerialSeries
{
    quint32 address = 0;
    quint32 first = 0;
    quint32 step = 1;
};

// A run as read back. status is "started" (still running, or its host has not looked yet),
// "passed", "failed" or "interrupted" (its process died before the end).
struct RecordedRun
{
    qint64 id = 0;
    RunRecord record;
    QDateTime endedUtc;
    qint64 durationMs = -1;
    QString status;
    int result = -1;
    QString message;
    SectorCounts sectors;
    QString functional; // the self-test's verdict, empty when none ran
    QByteArray functionalText;
};

// Runs by status as the database counted them.
struct RunCounts
{
    qint64 passed = 0;
    qint64 failed = 0; // failed and interrupted
    qint64 running = 0;
};

// One Qt SQL connection per instance, used from the thread that opened it: each probe thread
// opens its own.
class RecordDb
{
public:
    static constexpr int schemaVersion = 3;

    RecordDb();
    ~RecordDb();
    RecordDb(const RecordDb &) = delete;
    RecordDb &operator=(const RecordDb &) = delete;

    // QUORVEL_RECORD when set, else quorvel/record.sqlite in the user's data folder
    // (~/.local/share on Linux), shared by the window and the CLI.
    static QString defaultLocation();
    static bool isPostgres(const QString &location);
    // The location as it may be shown or printed: a password in a PostgreSQL URL becomes "****"
    // (leave it out and libpq takes it from PGPASSWORD or ~/.pgpass).
    static QString displayLocation(const QString &location);

    // An SQLite file path or postgresql://user[:password]@host[:port]/dbname. Creates the schema
    // when missing and marks dead runs of this host interrupted. False (see lastError) when the
    // database cannot be opened or written, or its schema is newer than this program's. An older
    // record is brought to the current version in place.
    bool open(const QString &location);
    void close();
    bool isOpen() const;
    QString location() const { return where; }
    QString lastError() const { return error; }
    // The Qt SQL connection, for read-only reports that aggregate in the database.
    QString connectionName() const { return connection; }
    bool onPostgres() const { return postgres; }

    // Writes the run's row ("started") in its own transaction; its id, or -1.
    qint64 beginRun(const RunRecord &run);
    // Completes a started row; a failed run voids the serial it was given. False when the row is
    // not a started run any more (e.g. marked interrupted) or the write failed.
    // `deviceId`, when not 0, is what the run's chip detect read.
    bool finishRun(qint64 id, bool passed, int result, const QString &message, quint32 deviceId = 0,
                   const SectorCounts &sectors = SectorCounts(),
                   const RunCheck &check = RunCheck());

    // Completes a started row as interrupted (the user stopped it between two exchanges); its
    // serial is void.
    bool interruptRun(qint64 id, int result, const QString &message, quint32 deviceId = 0,
                      const SectorCounts &sectors = SectorCounts(),
                      const RunCheck &check = RunCheck());
    // Next unused value of the series for the run, in one transaction; false when the series is
    // used up (the next value would pass 0xFFFFFFFF), when any series at the same address already
    // issued, reserved or voided that value (message: address, value and its run), or the write
    // failed.
    // With the chip's unique ID, a chip that already holds a used value of the series gets that
    // value again (the run's row takes the ID), unless `newSerial`; nothing used is voided.
    bool allocateSerial(const SerialSeries &series, qint64 runId, quint32 *value,
                        const QString &chipUid = QString(), bool newSerial = false);

    // Started rows of this host whose process is gone become "interrupted", their serials void;
    // a row that ended meanwhile keeps its end. Returns how many rows it changed, or -1 on error.
    int markInterrupted();

    // Runs started at or after `since` (all when invalid), oldest first; the newest `limit`
    // when limit > 0.
    QVector<RecordedRun> runs(const QDateTime &since = QDateTime(), int limit = 0);
    // The same runs oldest first, handed to `row` as they are read (it returns false to stop);
    // false (see lastError) when the read failed.
    bool forEachRun(const QDateTime &since, const std::function<bool(const RecordedRun &)> &row);
    // Up to `count` runs newest first, after skipping the `skip` newest: one page of a table.
    QVector<RecordedRun> newestRuns(qint64 skip, int count);
    // Runs started at or after `since`, of the job with that digest when it is not null.
    bool countRuns(const QDateTime &since, const QByteArray &jobDigest, RunCounts *counts);

    // Ledger rows of a series as (value, state) in allocation order: "allocated", "used", "void".
    QVector<QPair<quint32, QString>> ledger(const SerialSeries &series);

private:
    bool readRuns(const QDateTime &since, int limit, qint64 offset, bool ascending,
                  const std::function<bool(const RecordedRun &)> &row);
    bool endRun(qint64 id, const QString &status, int result, const QString &message,
                quint32 deviceId, const SectorCounts &sectors, const RunCheck &check);
    bool serialOfChip(const SerialSeries &series, const QString &chipUid, qint64 *value);
    bool fail(const QString &what, const QString &detail);
    bool exec(const QString &sql);
    bool begin(); // a write transaction, taken at once on SQLite
    bool commit();
    void rollback();
    bool ensureSchema();
    bool ensureValueIndex();
    bool openSqlite(QSqlDatabase &db, const QString &path);
    bool openPostgres(QSqlDatabase &db, const QString &url);

    QString connection;
    QString where;
    QString error;
    bool postgres = false;
};
