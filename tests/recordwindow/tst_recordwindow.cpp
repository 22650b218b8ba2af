// The window's production record with the virtual probe: each Start leaves a row, the status bar
// counts the job, the ledger's values reach the chip, and an unusable record refuses the run.
#include "options/windowtesthelpers.h"

#include "download.h"
#include "recorddb.h"
#include "recorddlg.h"
#include "support/modaldriver.h"
#include "virtualprobe.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChartView>
#include <QtTest>

using optest::blue;
using optest::red;

class RecordWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runsAreRecordedAndCounted();
    void ledgerValueReachesTheChip();
    void unusableRecordRefusesTheRun();
    void dialogPagesTheRunsAndHidesThePassword();

private:
    Ui::MainWindow *ui() { return MainWindowTestAccess::ui(*w); }
    Download *job() { return MainWindowTestAccess::download(*w); }
    QString tally() { return MainWindowTestAccess::tallyLabel(*w)->text(); }
    void addFile(const QByteArray &contents);
    QList<SeenModal> start();

    MainWindow *w = nullptr;
    QTemporaryDir dir;
    QString location;
    int round = 0;
};

void RecordWindowTest::initTestCase()
{
    registerDownloadMetaType();
    QVERIFY(dir.isValid());
    QDir::setCurrent(dir.path());
}

void RecordWindowTest::init()
{
    location = dir.filePath(QStringLiteral("record%1.sqlite").arg(++round));
    qputenv("QUORVEL_RECORD", location.toUtf8());
    vprobe::VirtualProbe::instance().reset();
    w = new MainWindow;
    w->show();
}

void RecordWindowTest::cleanup()
{
    delete w;
    w = nullptr;
}

void RecordWindowTest::addFile(const QByteArray &contents)
{
    const QString path = dir.filePath("app.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(contents);
    f.close();
    ModalDriver driver;
    driver.chooseFile(path).typeAndClick("addressLineEdit", "0", "okPushButton");
    ui()->fileAddPushButton->click();
    QVERIFY(driver.waitForAll());
}

QList<SeenModal> RecordWindowTest::start()
{
    ModalDriver driver(30000);
    driver.answerMessageBox();
    ui()->startPushButton->click();
    [&] { QVERIFY(driver.waitForAll()); }();
    return driver.seen();
}

void RecordWindowTest::runsAreRecordedAndCounted()
{
    const QByteArray image(300, '\x5A');
    addFile(image);
    QCOMPARE(tally(), QString("通过 0  失败 0  良率 -"));
    QCOMPARE(start().at(0).text, red("未连接!"));
    QCOMPARE(tally(), QString("通过 0  失败 1  良率 0.0%"));
    ui()->connectPushButton->click();
    QCOMPARE(start().at(0).text, blue("烧写成功！"));
    QCOMPARE(tally(), QString("通过 1  失败 1  良率 50.0%"));

    RecordDb db;
    QVERIFY(db.open(location));
    const QVector<RecordedRun> runs = db.runs();
    QCOMPARE(runs.size(), 2);
    const struct
    {
        const char *status;
        int result;
        const char *message;
    } expected[] = {{"failed", 1, "未连接!"}, {"passed", 0, "烧写成功！"}};
    // The window's default options; the digest is SHA-256 over them, then the image's address
    // and length (32-bit little-endian) and its 300 bytes.
    const char *options = R"({"erase":0,"model":2,"program":1,"readProtect":0,"resetAndRun":0,)"
                          R"("rollingCodeAddress":0,"rollingCodeStep":0,"verify":1,"watchdog":0})";
    const char *digest = "25763eb81087cd68f49aa7597db972b3e8151b444f868ac141601b67f788fa2b";
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(runs[i].status, QString(expected[i].status));
        QCOMPARE(runs[i].result, expected[i].result);
        QCOMPARE(runs[i].message, QString::fromUtf8(expected[i].message));
        QCOMPARE(runs[i].record.options, QString(options));
        QCOMPARE(runs[i].record.jobDigest, QByteArray(digest));
        QCOMPARE(runs[i].record.files[0].name, QString("app.bin"));
    }

    // A run the CLI recorded under an English locale, over SWD, reads in the window's language;
    // the recorded words stay in the tooltip.
    RunRecord english;
    english.jobDigest = "other";
    english.via = "swd";
    const qint64 swdRun = db.beginRun(english);
    QVERIFY(db.finishRun(swdRun, false, 47, "SWD error 7: FAULT at 0x20000000"));

    // The dialog of the project menu shows the same figures.
    ModalDriver driver;
    QString jobText;
    QStringList newest;
    int chartBars = -1;
    driver.then([&](QWidget *modal, SeenModal &) {
        auto *dlg = qobject_cast<RecordDlg *>(modal);
        QVERIFY(dlg);
        jobText = dlg->jobLabel->text();
        for (int row = 0; row < 3; ++row)
            newest << dlg->runTable->item(row, 3)->text() + ' '
                    + dlg->runTable->item(row, 4)->text() + '|'
                    + dlg->runTable->item(row, 4)->toolTip();
        auto *series =
            qobject_cast<QtCharts::QBarSeries *>(dlg->todayChart->chart()->series().value(0));
        QVERIFY(series);
        chartBars = series->barSets().at(0)->count();
        dlg->accept();
    });
    MainWindowTestAccess::recordAction(*w)->trigger();
    QVERIFY(driver.waitForAll());
    QCOMPARE(jobText, QString("当前工程：通过 1  失败 1  良率 50.0%"));
    QCOMPARE(newest,
             (QStringList{"失败 SWD错误7：目标应答FAULT|SWD error 7: FAULT at 0x20000000",
                          "成功 烧写成功！|烧写成功！", "失败 未连接!|未连接!"}));
    QCOMPARE(chartBars, 24); // every hour of today
}

void RecordWindowTest::ledgerValueReachesTheChip()
{
    addFile(QByteArray(64, '\x11'));
    ui()->connectPushButton->click();
    optest::clickGroupBox(ui()->snGroupBox);
    ui()->snNumLineEdit->setText("10");
    ui()->snAddrLineEdit->setText("3000");
    ui()->snStepsLineEdit->setText("2");
    MainWindowTestAccess::ledgerCheckBox(*w)->setChecked(true);
    const auto &probe = vprobe::VirtualProbe::instance();

    QCOMPARE(start().at(0).text, blue("烧写成功！"));
    QCOMPARE(probe.readFlash(0x3000, 4), std::vector<uint8_t>({0x10, 0, 0, 0}));
    // Another station takes the next value; the probe's own series would repeat it.
    RecordDb other;
    QVERIFY(other.open(location));
    quint32 taken = 0;
    QVERIFY(other.allocateSerial({0x3000, 0x10, 2}, other.beginRun(RunRecord()), &taken));
    QCOMPARE(taken, 0x12u);
    QCOMPARE(start().at(0).text, blue("烧写成功！"));
    QCOMPARE(probe.readFlash(0x3000, 4), std::vector<uint8_t>({0x14, 0, 0, 0}));
    QCOMPARE(job()->rollingCodeValue, 0x10u); // the typed first value stays

    const QVector<QPair<quint32, QString>> ledger = {
        {0x10, "used"}, {0x12, "allocated"}, {0x14, "used"}};
    QCOMPARE(other.ledger({0x3000, 0x10, 2}), ledger);

    // Another series at this address holds the window's next value: the run is refused.
    const qint64 holder = other.beginRun(RunRecord());
    QVERIFY(other.allocateSerial({0x3000, 0x16, 1}, holder, &taken));
    QCOMPARE(start().at(0).text,
             QString("滚码分配失败，未开始烧录：地址0x00003000的滚码值0x00000016已分配给烧录记录%1"
                     "（已预留），不会重复分配")
                 .arg(holder));
    QCOMPARE(probe.readFlash(0x3000, 4), std::vector<uint8_t>({0x14, 0, 0, 0}));
}

void RecordWindowTest::unusableRecordRefusesTheRun()
{
    addFile(QByteArray(64, '\x22'));
    ui()->connectPushButton->click();
    QFile notADatabase(location);
    QVERIFY(notADatabase.open(QIODevice::WriteOnly));
    notADatabase.write(QByteArray(4096, 'x'));
    notADatabase.close();

    const QList<SeenModal> seen = start();
    QCOMPARE(seen.at(0).title, QString("警告"));
    QCOMPARE(seen.at(0).text,
             "生产记录无法写入，未开始烧录：cannot read " + location
                 + ": file is not a database Unable to execute statement");
    QCOMPARE(tally(), QString("通过 0  失败 0  良率 -"));
    const auto commands = vprobe::VirtualProbe::instance().commandsWritten();
    QCOMPARE(std::count(commands.begin(), commands.end(), uint8_t(0x94)), 0L); // no chip detect
    QVERIFY(ui()->startPushButton->isEnabled());
}

// A large record opens on its newest page; the others are a click away, and a PostgreSQL
// password never reaches the screen.
void RecordWindowTest::dialogPagesTheRunsAndHidesThePassword()
{
    RecordDb db;
    QVERIFY(db.open(location));
    for (int i = 1; i <= 45; ++i) {
        RunRecord r;
        r.probeSerial = QStringLiteral("P%1").arg(i);
        r.jobDigest = i % 3 ? "job" : "other";
        QVERIFY(db.finishRun(db.beginRun(r), i % 5 != 0, i % 5 ? 0 : 8, "done"));
    }
    RecordDlg dlg;
    dlg.load(&db, location, "job");
    QCOMPARE(dlg.jobLabel->text(), QString("当前工程：通过 24  失败 6  良率 80.0%"));
    const struct
    {
        QPushButton *button;
        int rows;
        const char *first, *last;
        bool newer, older;
    } steps[] = {
        {nullptr, 20, "P45", "P26", false, true},
        {dlg.olderButton, 20, "P25", "P6", true, true},
        {dlg.olderButton, 5, "P5", "P1", true, false},
        {dlg.newerButton, 20, "P25", "P6", true, true},
    };
    for (const auto &step : steps) {
        if (step.button)
            step.button->click();
        QCOMPARE(dlg.runTable->rowCount(), step.rows);
        QCOMPARE(dlg.runTable->item(0, 1)->text(), QString(step.first));
        QCOMPARE(dlg.runTable->item(step.rows - 1, 1)->text(), QString(step.last));
        QCOMPARE(dlg.newerButton->isEnabled(), step.newer);
        QCOMPARE(dlg.olderButton->isEnabled(), step.older);
    }
    dlg.load(nullptr, "postgresql://line:s3cret@db.plant/record", "job");
    QCOMPARE(dlg.locationLabel->text(), QString("数据库：postgresql://line:****@db.plant/record"));
}

QTEST_MAIN(RecordWindowTest)
#include "tst_recordwindow.moc"
