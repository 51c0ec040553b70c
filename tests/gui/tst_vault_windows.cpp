// The master password as a user meets it in the main window: set from the 主密码 menu, asked
// for once when a login needs a password, refused when wrong, removed again; and a file without
// a master password that Torvane opens and browses stays as it was, byte for byte.

#include "common/gui_test_main.h"
#include "common/main_window_start.h"
#include "common/test_home.h"
#include "core/store/local_store.h"
#include "core/store/vault_file.h"
#include "core/store/vault_setup.h"
#include "ui/app/main_window.h"
#include "ui/app/prompt.h"
#include "ui/app/server_list_view.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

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

private:
    void openWindow();
    void chooseFromMenu(const QString& item);
    // Types into the master password window when it shows, and presses 确定.
    void answerPasswordWindow(const QStringList& fields);
    QString passwordWindowStatus() const;

    std::unique_ptr<TestHome> home_;
    std::unique_ptr<MainWindow> window_;
    QList<LaunchRequest> launches_;
    QByteArrayList passwordFiles_;
    QList<PromptRequest> prompts_;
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

void TestVaultWindows::answerPasswordWindow(const QStringList& fields) {
    QTimer::singleShot(0, this, [this, fields] {
        QTRY_VERIFY(QApplication::activeModalWidget() &&
                    QApplication::activeModalWidget()->objectName() == u"主密码窗口"_s);
        QWidget* dialog = QApplication::activeModalWidget();
        const QStringList names{u"当前主密码编辑框"_s, u"新主密码编辑框"_s, u"确认主密码编辑框"_s};
        qsizetype next = 0;
        for (const QString& name : names)
            if (auto* edit = dialog->findChild<QLineEdit*>(name); edit && next < fields.size())
                edit->setText(fields[next++]);
        QTest::mouseClick(dialog->findChild<QPushButton*>(u"主密码确定按钮"_s), Qt::LeftButton);
    });
}

QString TestVaultWindows::passwordWindowStatus() const {
    QWidget* dialog = QApplication::activeModalWidget();
    auto* label = dialog ? dialog->findChild<QLabel*>(u"主密码提示标签"_s) : nullptr;
    return label ? label->text() : QString();
}

void TestVaultWindows::masterPasswordGuardsTheLogin() {
    openWindow();
    const QString path = home_->databasePath();

    answerPasswordWindow({u"主密码 one"_s, u"主密码 one"_s});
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
    answerPasswordWindow({u"wrong"_s});
    QTimer::singleShot(0, this, [this] {
        QTRY_COMPARE(passwordWindowStatus(), u"主密码错误"_s);
        answerPasswordWindow({u"主密码 one"_s});
    });
    Q_EMIT window_->serverList()->loginRequested(0);
    QTRY_COMPARE(launches_.size(), 1);
    QCOMPARE(QString::fromUtf8(passwordFiles_.first()).trimmed(),
             window_->serverList()->server(0).ip == u"127.0.0.7"_s ? kPasswords[0] : kPasswords[1]);

    // Open now: the next login asks nothing.
    Q_EMIT window_->serverList()->loginRequested(1);
    QTRY_COMPARE(launches_.size(), 2);

    answerPasswordWindow({u"主密码 one"_s});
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

TORVANE_GUI_TEST_MAIN(TestVaultWindows)
#include "tst_vault_windows.moc"
