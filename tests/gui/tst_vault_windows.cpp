// The master password as a user meets it in the main window: set from the 主密码 menu, asked
// for once when a login needs a password, refused when wrong, removed again; and a file without
// a master password that Torvane opens and browses stays as it was, byte for byte; an export
// encrypted with the master password is added elsewhere only with it.

#include "common/gui_test_main.h"
#include "common/main_window_start.h"
#include "common/test_home.h"
#include "core/codec/gbk_codec.h"
#include "core/store/batch_export.h"
#include "core/store/local_store.h"
#include "core/store/vault_file.h"
#include "core/store/vault_setup.h"
#include "ui/app/main_window.h"
#include "ui/app/prompt.h"
#include "ui/app/server_list_view.h"
#include "ui/store/batch_window.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

ServerRecord server(const QString& address, const QString& password) {
    ServerRecord s;
    s.ip = address;
    s.port = u"22"_s;
    s.user = u"root"_s;
    s.password = password;
    s.sort = u"0"_s;
    s.group = u"默认分组"_s;
    s.name = address;
    s.system = u"linux"_s;
    return s;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList storedPasswords(const QString& path) {
    LocalStore store;
    QStringList passwords;
    if (store.open(path))
        static_cast<void>(forEachServerRecord(store.connection(),
                                              u"SELECT * FROM server_data ORDER BY id"_s, {},
                                              [&](ServerRecord&& s) { passwords << s.password; }));
    return passwords;
}

const QStringList kPasswords{u"Rt#9x!k2 pw"_s, u"第二台的密码"_s};

} // namespace

class TestVaultWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void masterPasswordGuardsTheLogin();
    void fileWithoutMasterPasswordStaysAsItWas();
    void encryptedExportImportsOnAnotherMachine();

private:
    void openWindow();
    void chooseFromMenu(const QString& item);
    // Answers the master password window as it shows, one answer (its fields) per try: types
    // them and presses 确定, and the next answer once that try has come back refused, with the
    // window's reason in refusals_.
    void answerPasswordWindows(QList<QStringList> answers);

    std::unique_ptr<TestHome> home_;
    std::unique_ptr<MainWindow> window_;
    QList<LaunchRequest> launches_;
    QByteArrayList passwordFiles_;
    QList<PromptRequest> prompts_;
    QStringList refusals_;
};

void TestVaultWindows::init() {
    home_ = std::make_unique<TestHome>();
    QVERIFY(home_->isValid());
    const QString path = home_->databasePath();
    LocalStore::ensureDatabase(path);
    LocalStore store;
    QVERIFY(store.open(path));
    QVERIFY(store.insertBatchServer(server(u"127.0.0.7"_s, kPasswords[0]), false));
    QVERIFY(store.insertBatchServer(server(u"127.0.0.8"_s, kPasswords[1]), false));
    Prompt::setResponder([this](const PromptRequest& request) {
        prompts_ << request;
        return QMessageBox::Yes;
    });
}

void TestVaultWindows::cleanup() {
    window_.reset();
    Prompt::setResponder({});
    launches_.clear();
    passwordFiles_.clear();
    prompts_.clear();
    refusals_.clear();
}

void TestVaultWindows::openWindow() {
    window_ = std::make_unique<MainWindow>(home_->context(), [this](const LaunchRequest& request) {
        launches_ << request;
        const qsizetype option = request.arguments.indexOf(u"-pwfile"_s);
        QFile file(request.arguments.value(option + 1));
        passwordFiles_ << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        return LaunchOutcome{true, 0, {}};
    });
    QVERIFY(showAndWaitForFirstFill(*window_));
}

void TestVaultWindows::chooseFromMenu(const QString& item) {
    auto* button = window_->findChild<QPushButton*>(u"按钮18"_s);
    QVERIFY(button && button->menu());
    const QList<QAction*> actions = button->menu()->actions();
    const auto action = std::find_if(actions.begin(), actions.end(),
                                     [&](const QAction* a) { return a->text() == item; });
    QVERIFY(action != actions.end());
    QTRY_VERIFY((*action)->isEnabled());
    (*action)->trigger();
}

// Polls rather than waits: the window runs its own event loop, under which a waiting test
// function would never get control back.
void TestVaultWindows::answerPasswordWindows(QList<QStringList> answers) {
    auto* poll = new QTimer(this);
    auto typedAt = std::make_shared<std::optional<QString>>();
    connect(poll, &QTimer::timeout, this, [this, poll, typedAt, answers]() mutable {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != u"主密码窗口"_s)
            return;
        auto* ok = dialog->findChild<QPushButton*>(u"主密码确定按钮"_s);
        const QString status = dialog->findChild<QLabel*>(u"主密码提示标签"_s)->text();
        // Ready for the next answer: a new window, or the last try came back refused.
        if (!ok->isEnabled() || (typedAt->has_value() && **typedAt == status))
            return;
        if (typedAt->has_value())
            refusals_ << status;
        const QStringList fields = answers.takeFirst();
        const QStringList names{u"当前主密码编辑框"_s, u"新主密码编辑框"_s, u"确认主密码编辑框"_s};
        qsizetype next = 0;
        for (const QString& name : names)
            if (auto* edit = dialog->findChild<QLineEdit*>(name); edit && next < fields.size())
                edit->setText(fields[next++]);
        *typedAt = status;
        QTest::mouseClick(ok, Qt::LeftButton);
        if (answers.isEmpty())
            poll->deleteLater();
    });
    poll->start(20);
}

void TestVaultWindows::masterPasswordGuardsTheLogin() {
    openWindow();
    const QString path = home_->databasePath();

    answerPasswordWindows({{u"主密码 one"_s, u"主密码 one"_s}});
    chooseFromMenu(u"设置主密码…"_s);
    QCOMPARE(VaultSetup::hasMasterPassword(path), std::optional<bool>(true));
    for (const QString& stored : storedPasswords(path))
        QVERIFY2(stored.startsWith(u"tv1:"_s), qPrintable(stored));
    // The list is read again and holds the sealed form only.
    QTRY_VERIFY(hasSealedSecrets(window_->serverList()->server(0)));

    chooseFromMenu(u"立即锁定"_s);
    window_->serverList()->view()->setCurrentIndex(
        window_->serverList()->model()->index(0, ListColumn::Name));
    // A wrong password keeps the window open with the reason; the right one logs in.
    answerPasswordWindows({{u"wrong"_s}, {u"主密码 one"_s}});
    Q_EMIT window_->serverList()->loginRequested(0);
    QTRY_COMPARE(launches_.size(), 1);
    QCOMPARE(refusals_, QStringList{u"主密码错误"_s});
    QCOMPARE(QString::fromUtf8(passwordFiles_.first()).trimmed(),
             window_->serverList()->server(0).ip == u"127.0.0.7"_s ? kPasswords[0] : kPasswords[1]);

    // Open now: the next login asks nothing.
    Q_EMIT window_->serverList()->loginRequested(1);
    QTRY_COMPARE(launches_.size(), 2);

    answerPasswordWindows({{u"主密码 one"_s}});
    chooseFromMenu(u"删除主密码…"_s);
    QCOMPARE(VaultSetup::hasMasterPassword(path), std::optional<bool>(false));
    QCOMPARE(storedPasswords(path), kPasswords);
}

void TestVaultWindows::fileWithoutMasterPasswordStaysAsItWas() {
    const QString path = home_->databasePath();
    const QByteArray before = fileBytes(path);
    openWindow();
    window_->findChild<QLineEdit*>(u"查询内容编辑框"_s)->setText(u"127.0.0.7"_s);
    QTest::mouseClick(window_->findChild<QPushButton*>(u"查询按钮"_s), Qt::LeftButton);
    QTRY_COMPARE(window_->serverList()->model()->rowCount(), 1);
    QTRY_VERIFY(!window_->serverList()->isFilling());
    window_->close();
    window_.reset();
    QCOMPARE(fileBytes(path), before);
}

// 批量导出 with a master password and the answer 是: the file holds no password in clear, and
// the batch window of another data folder (without a master password) adds its servers with
// their passwords once the export's master password is given, after a wrong one is refused.
void TestVaultWindows::encryptedExportImportsOnAnotherMachine() {
    QCOMPARE(VaultSetup::setMasterPassword(home_->databasePath(), u"导出用"_s).status,
             VaultSetup::Status::Done);
    openWindow();
    answerPasswordWindows({{u"导出用"_s}});
    QTest::mouseClick(window_->findChild<QPushButton*>(u"按钮13"_s), Qt::LeftButton);
    const QString exported = QDir(home_->dataFolder()).filePath(BatchExport::kFileName);
    QTRY_VERIFY(QFile::exists(exported));
    const QByteArray bytes = fileBytes(exported);
    QVERIFY(bytes.startsWith(BatchExport::kEncryptedHeader.toLatin1()));
    for (const QString& password : kPasswords)
        QVERIFY(!bytes.contains(Gbk::encode(password)));
    window_.reset();

    TestHome other;
    LocalStore::ensureDatabase(other.databasePath());
    QTableView view;
    ServerListView list(&view, other.context());
    BatchWindow batch(&list, other.context());
    QSignalSpy finished(&batch, &BatchWindow::addingFinished);
    answerPasswordWindows({{u"不对"_s}, {u"导出用"_s}});
    QVERIFY(batch.importFile(exported));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(refusals_, QStringList{u"主密码与导出该文件时使用的主密码不一致"_s});
    QStringList stored = storedPasswords(other.databasePath());
    stored.sort();
    QStringList expected = kPasswords;
    expected.sort();
    QCOMPARE(stored, expected);
}

TORVANE_GUI_TEST_MAIN(TestVaultWindows)
#include "tst_vault_windows.moc"
