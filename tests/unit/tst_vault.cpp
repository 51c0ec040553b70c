// The vault over myserver.db: setting, changing and removing the master password rewrite every
// secret at once, no clear secret is left in the file, writes while locked are sealed, a wrong
// password changes nothing, a process killed midway leaves every secret readable, and an export
// encrypted with the master password opens only with it.

#include "common/vault_records.h"
#include "core/cloud/cloud_vault.h"
#include "core/store/batch_export.h"
#include "core/store/batch_import.h"
#include "core/store/line_formats.h"
#include "core/store/local_store.h"
#include "core/store/store_connection.h"
#include "core/store/vault.h"
#include "core/store/vault_file.h"
#include "core/store/vault_setup.h"
#include "core/support/log_sink.h"
#include "core/vault/secret_form.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

using namespace VaultRecords;

namespace {

// Cheap to derive, so that the tests spend their time on the vault, not on Argon2id.
const VaultSetup::Cost kQuick{1, 8192};

// The secrets that appear as they are in the database file or its journal.
QStringList secretsFoundOnDisk(const QString& path, const QStringList& secrets) {
    QByteArray bytes;
    for (const QString& file : {path, path + u"-journal"_s, path + u"-wal"_s}) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll();
    }
    QStringList found;
    for (const QString& secret : secrets)
        if (bytes.contains(secret.toLatin1()))
            found << secret;
    return found;
}

std::optional<QList<ServerRecord>> unlockAndReveal(const QString& path, const QString& password) {
    Vault vault;
    if (vault.unlock(path, password).status != Vault::Status::Opened)
        return std::nullopt;
    return vault.reveal(path, readAll(path));
}

} // namespace

class VaultTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QVERIFY(dir_.isValid());
        path_ = QDir(dir_.path()).filePath(u"myserver.db"_s);
        QFile::remove(path_);
        LocalStore::ensureDatabase(path_);
        LocalStore store;
        QVERIFY(store.open(path_));
        servers_.clear();
        for (int n = 0; n < count_; ++n) {
            servers_ << server(n);
            QVERIFY(store.insertBatchServer(servers_.last(), true));
        }
    }

    void setLeavesNoClearSecretOnDisk() {
        const QStringList secrets = secretsOf(servers_);
        QCOMPARE(secretsFoundOnDisk(path_, secrets).size(), secrets.size());
        QCOMPARE(VaultSetup::setMasterPassword(path_, u"主密码 1"_s, kQuick).status,
                 VaultSetup::Status::Done);
        QCOMPARE(secretsFoundOnDisk(path_, secrets), QStringList());
        for (const QString& stored : secretsOf(readAll(path_)))
            QVERIFY2(SecretForm::isSealed(stored), qPrintable(stored));
        const auto revealed = unlockAndReveal(path_, u"主密码 1"_s);
        QVERIFY(revealed);
        QCOMPARE(secretsOf(*revealed), secrets);
        QCOMPARE(VaultSetup::setMasterPassword(path_, u"again"_s, kQuick).status,
                 VaultSetup::Status::AlreadySet);
    }

    void changeAndRemoveKeepEverySecret() {
        const QStringList secrets = secretsOf(servers_);
        QCOMPARE(VaultSetup::setMasterPassword(path_, u"old"_s, kQuick).status,
                 VaultSetup::Status::Done);
        QCOMPARE(VaultSetup::changeMasterPassword(path_, u"wrong"_s, u"new"_s, kQuick).status,
                 VaultSetup::Status::WrongPassword);
        QCOMPARE(VaultSetup::changeMasterPassword(path_, u"old"_s, u"new"_s, kQuick).status,
                 VaultSetup::Status::Done);
        QVERIFY(!unlockAndReveal(path_, u"old"_s));
        QCOMPARE(secretsOf(*unlockAndReveal(path_, u"new"_s)), secrets);
        QCOMPARE(secretsFoundOnDisk(path_, secrets), QStringList());

        QCOMPARE(VaultSetup::removeMasterPassword(path_, u"old"_s).status,
                 VaultSetup::Status::WrongPassword);
        QCOMPARE(VaultSetup::removeMasterPassword(path_, u"new"_s).status,
                 VaultSetup::Status::Done);
        QCOMPARE(secretsOf(readAll(path_)), secrets);
        QCOMPARE(VaultSetup::hasMasterPassword(path_), std::optional<bool>(false));
        QCOMPARE(VaultSetup::removeMasterPassword(path_, u"new"_s).status,
                 VaultSetup::Status::NoVault);
    }

    // Batch add, download and the editor write while the vault is locked: their secrets are
    // sealed, and open with the master password.
    void writesWhileLockedAreSealed() {
        QCOMPARE(VaultSetup::setMasterPassword(path_, u"pw"_s, kQuick).status,
                 VaultSetup::Status::Done);
        ServerRecord batch = server(1000);
        ServerRecord downloaded = server(1001);
        ServerRecord added = server(1002);
        ServerRecord withoutPanel = server(1003);
        {
            LocalStore store;
            QVERIFY(store.open(path_));
            const SliceOutcome slice = writeSlice(store, std::chrono::milliseconds(50), [&] {
                return !store.insertBatchServer(batch, true) ||
                       !store.insertBatchServer(withoutPanel, false);
            });
            QVERIFY(slice.committed);
            QVERIFY(store.insertDownloadedServer(downloaded, true));
            const auto id = store.insertServer(added);
            QVERIFY(id);
            ServerRecord changed = added;
            changed.id = QString::number(*id);
            changed.password = u"改过的密码"_s;
            QVERIFY(store.updateServer(changed));
            added.password = changed.password;
        }
        // A batch line's row for the list holds its password as stored, not in clear.
        const QString batchLinePassword = u"批量的密码"_s;
        std::optional<ServerRecord> listRow;
        {
            LocalStore store;
            QVERIFY(store.open(path_));
            listRow =
                BatchImport::addLine(store, u"默认分组----批量----10.9.9.9----root----%1----22"
                                            u"----linux----备注----2024-1-1----2025-1-1----0"_s.arg(
                                                batchLinePassword))
                    .added;
        }
        QVERIFY(listRow && SecretForm::isSealed(listRow->password));
        Vault vault;
        QCOMPARE(vault.unlock(path_, u"pw"_s).status, Vault::Status::Opened);
        QCOMPARE(vault.reveal(path_, {*listRow})->first().password, batchLinePassword);
        const QStringList written{batch.password,      batch.panelKey, downloaded.password,
                                  downloaded.panelKey, added.password, withoutPanel.password};
        QCOMPARE(secretsFoundOnDisk(path_, written), QStringList());
        const auto revealed = unlockAndReveal(path_, u"pw"_s);
        QVERIFY(revealed);
        const QStringList clear = secretsOf(*revealed);
        for (const QString& secret : written)
            QVERIFY2(clear.contains(secret), qPrintable(secret));
        const auto placeholder =
            std::find_if(revealed->begin(), revealed->end(),
                         [&](const ServerRecord& s) { return s.ip == withoutPanel.ip; });
        QVERIFY(placeholder != revealed->end());
        QCOMPARE(placeholder->panelKey, u"0"_s);
    }

    // A secret another vault sealed, or a damaged one, opens to nothing, and a change of the
    // master password refuses to run over it rather than lose it.
    void unopenableSecretStopsAChange() {
        QCOMPARE(VaultSetup::setMasterPassword(path_, u"pw"_s, kQuick).status,
                 VaultSetup::Status::Done);
        StoreConnection connection;
        QVERIFY(connection.open(path_));
        QVERIFY(connection.execute(u"UPDATE server_data SET server_pass='tv1:1:AAAA' "
                                   u"WHERE id=(SELECT min(id) FROM server_data)"_s));
        QCOMPARE(connection.changes(), 1);
        Vault vault;
        QCOMPARE(vault.unlock(path_, u"pw"_s).status, Vault::Status::Opened);
        QVERIFY(!vault.reveal(path_, readAll(path_)));
        const auto before = readAll(path_);
        const auto outcome = VaultSetup::changeMasterPassword(path_, u"pw"_s, u"new"_s, kQuick);
        QCOMPARE(outcome.status, VaultSetup::Status::Unopenable);
        QCOMPARE(outcome.detail, u"1"_s);
        QCOMPARE(readAll(path_), before);
        QVERIFY(unlockAndReveal(path_, u"pw"_s) == std::nullopt);
    }

    void wrongPasswordsWaitAfterFive() {
        QCOMPARE(VaultSetup::setMasterPassword(path_, u"pw"_s, kQuick).status,
                 VaultSetup::Status::Done);
        Vault vault;
        for (int i = 0; i < Vault::kFreeTries; ++i)
            QCOMPARE(vault.unlock(path_, u"wrong"_s).status, Vault::Status::WrongPassword);
        const Vault::Unlocking next = vault.unlock(path_, u"pw"_s);
        QCOMPARE(next.status, Vault::Status::TooSoon);
        QVERIFY(next.waitSeconds >= 1 && next.waitSeconds <= 2);
        QVERIFY(!vault.isUnlocked());
        QVERIFY(!vault.reveal(path_, readAll(path_)));
    }

    // A vault-less file passes its records through, also while locked.
    void withoutVaultSecretsPassAsTheyAre() {
        Vault vault;
        QCOMPARE(vault.unlock(path_, u"pw"_s).status, Vault::Status::NoVault);
        QCOMPARE(secretsOf(*vault.reveal(path_, readAll(path_))), secretsOf(servers_));
    }

    // An export encrypted with the master password holds no password in clear; its lines add
    // every server with its password to a store of another machine once the export's master
    // password is given, a wrong one opens nothing, and a line whose password was altered is
    // not added.
    void encryptedExportOpensOnlyWithItsPassword() {
        const CloudVault::Keying made = CloudVault::newKey(u"导出主密码"_s);
        QVERIFY(made.key);
        const QString text = BatchExport::exportText(servers_, made.key.get(), made.note);
        for (const ServerRecord& s : servers_)
            QVERIFY(!text.contains(s.password));

        QStringList lines = BatchImport::blockLines(text);
        const auto note = BatchImport::encryptedExportNote(lines);
        QVERIFY(note);
        QCOMPARE(CloudVault::keyFromNote(u"别的密码"_s, *note).status,
                 CloudVault::Status::OtherPassword);
        const CloudVault::Keying opened = CloudVault::keyFromNote(u"导出主密码"_s, *note);
        QVERIFY(opened.key);

        QStringList fields = ServerLine::fields(lines[1]);
        fields[4].chop(2);
        fields[4] += fields[4].endsWith(u'A') ? u"BB"_s : u"AA"_s;
        lines[1] = fields.join(ServerLine::kSeparator);

        const QString other = QDir(dir_.path()).filePath(u"other.db"_s);
        LocalStore::ensureDatabase(other);
        LocalStore store;
        QVERIFY(store.open(other));
        QStringList log;
        LogSink sink;
        sink.setReceiver([&log](const QString& line) { log << line; });
        BatchImport::BatchAdder adder(lines, opened.key);
        while (!adder.isDone())
            QVERIFY(adder.nextSlice(store, BatchImport::BatchAdder::kSlice, sink).written);
        QCOMPARE(adder.added(), count_ - 1);
        QVERIFY(
            log.join(u'\n').contains(servers_[0].ip + u" 添加失败 密码无法用输入的主密码解密"_s));
        QStringList expected;
        for (const ServerRecord& s : servers_.mid(1))
            expected << s.password;
        QStringList stored;
        for (const ServerRecord& s : readAll(other))
            stored << s.password;
        QCOMPARE(stored, expected);
    }

    // A file whose master password was set on Linux opens on every system with the same secrets:
    // the vault's form is the same everywhere (the Windows build runs this test too).
    void fileMadeOnLinuxOpens() {
        const QString copy = QDir(dir_.path()).filePath(u"made-on-linux.db"_s);
        QFile::remove(copy);
        QVERIFY(QFile::copy(u":/fixtures/vaulted_myserver.db"_s, copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
        Vault vault;
        QCOMPARE(vault.unlock(copy, u"跨系统的主密码"_s).status, Vault::Status::Opened);
        const auto revealed = vault.reveal(copy, readAll(copy));
        QVERIFY(revealed);
        QCOMPARE(secretsOf(*revealed), QStringList({u"Linux 上的密码 #1"_s, u"面板密码0"_s,
                                                    u"key0"_s, u"p@ss\"'word;--"_s, u"面板密码1"_s,
                                                    u"key1"_s, u"第三台"_s, u"0"_s, u"0"_s}));
    }

#ifdef Q_OS_UNIX
    // A process killed at any moment of a set, change or removal leaves the file with either
    // the old or the new form, and every secret opens with the master password of that form.
    void killedMidwayLosesNothing() {
        const QStringList secrets = secretsOf(servers_);
        QString current;
        for (int round = 0; round < 10; ++round) {
            const QString next = round % 3 == 2 ? QString() : u"pw%1"_s.arg(round);
            const pid_t child = fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                if (current.isEmpty())
                    VaultSetup::setMasterPassword(path_, next, kQuick);
                else if (next.isEmpty())
                    VaultSetup::removeMasterPassword(path_, current);
                else
                    VaultSetup::changeMasterPassword(path_, current, next, kQuick);
                _exit(0);
            }
            QTest::qWait(QRandomGenerator::global()->bounded(5, 120));
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            const auto state = VaultSetup::hasMasterPassword(path_);
            QVERIFY(state);
            const QString open = *state ? current : QString();
            const QString opened = *state && !unlockAndReveal(path_, current) ? next : open;
            if (*state)
                QCOMPARE(secretsOf(*unlockAndReveal(path_, opened)), secrets);
            else
                QCOMPARE(secretsOf(readAll(path_)), secrets);
            current = *state ? opened : QString();
        }
    }
#endif

private:
    QTemporaryDir dir_;
    QString path_;
    QList<ServerRecord> servers_;
    const int count_ = 1000;
};

QTEST_GUILESS_MAIN(VaultTest)
#include "tst_vault.moc"
