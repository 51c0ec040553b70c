#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Starts the program with no display in its environment and Qt's `platform` forced.
void startWithoutDisplay(QProcess& program, const QString& platform, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, platform);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TORVANE_PATH), arguments);
}

} // namespace

// --help and --version are answered on a terminal without any display: the program is started
// with no display at all and Qt's X11 platform forced, so had it created its application
// object it would have failed instead of answering.
class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void refusesWhatItCannotDo_data();
    void refusesWhatItCannotDo();
};

void TestCommandLine::answersWithoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("--help") << QStringList{u"--help"_s} << u"Usage: torvane"_s;
    QTest::newRow("-h") << QStringList{u"-h"_s} << u"TORVANE_HOME"_s;
    QTest::newRow("--version") << QStringList{u"--version"_s} << u"torvane " TORVANE_VERSION "\n"_s;
    QTest::newRow("-v") << QStringList{u"-v"_s} << u"torvane " TORVANE_VERSION "\n"_s;
    QTest::newRow("after a Qt option")
        << QStringList{u"-style"_s, u"fusion"_s, u"--version"_s} << u"torvane "_s;
}

void TestCommandLine::answersWithoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    QProcess program;
    startWithoutDisplay(program, u"xcb"_s, arguments);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(out.contains(expected), qPrintable(out));
    QCOMPARE(program.readAllStandardError(), QByteArray());
}

// An unknown option (with a display, here Qt's offscreen one) is refused with exit status 2;
// without any display the program says in Chinese and English that it needs a desktop and ends
// with status 1, instead of Qt's abort.
void TestCommandLine::refusesWhatItCannotDo_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("unknown option") << u"offscreen"_s << QStringList{u"--bogus"_s} << 2
                                    << QStringList{u"unknown option: --bogus"_s, u"未知选项"_s};
    QTest::newRow("unknown after a Qt option")
        << u"offscreen"_s << QStringList{u"-style"_s, u"fusion"_s, u"extra"_s} << 2
        << QStringList{u"unknown option: extra"_s};
    QTest::newRow("no display") << u"xcb"_s << QStringList{} << 1
                                << QStringList{u"needs a graphical desktop"_s, u"需要图形桌面"_s};
}

void TestCommandLine::refusesWhatItCannotDo() {
    QFETCH(QString, platform);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);

    QProcess program;
    startWithoutDisplay(program, platform, arguments);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString error = QString::fromUtf8(program.readAllStandardError());
    for (const QString& text : said)
        QVERIFY2(error.contains(text), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
