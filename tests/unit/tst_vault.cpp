// The vault over myserver.db: setting, changing and removing the master password rewrite every
// secret at once, no clear secret is left in the file, writes while locked are sealed, a wrong
// password changes nothing, and a process killed midway leaves every secret readable.

#include "core/store/local_store.h"
#include "core/store/store_connection.h"
#include "core/store/vault.h"
#include "core/store/vault_file.h"
#include "core/store/vault_setup.h"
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

namespace {

// Cheap to derive, so that the tests spend their time on the vault, not on Argon2id.
const VaultSetup::Cost kQuick{1, 8192};

QString randomSecret() {
    static const QString letters = u"abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"_s;
    QString text;
    for (int i = 0; i < 16; ++i)
        text += letters.at(QRandomGenerator::global()->bounded(int(letters.size())));
    return text;
}

ServerRecord server(int n) {
    ServerRecord s;
    s.ip = u"10.0.%1.%2"_s.arg(n / 250).arg(n % 250 + 1);
    s.port = u"22"_s;
    s.user = u"root"_s;
    s.password = randomSecret();
    s.sort = u"0"_s;
    s.group = u"默认分组"_s;
    s.name = u"服务器%1"_s.arg(n);
    s.system = u"linux"_s;
    s.panelUrl = u"https://10.0.0.1:8888/x"_s;
    s.panelUser = u"admin"_s;
    s.panelPassword = randomSecret();
    s.panelKey = randomSecret();
    return s;
}

QList<ServerRecord> readAll(const QString& path) {
    LocalStore store;
    QList<ServerRecord> servers;
    if (store.open(path))
        static_cast<void>(forEachServerRecord(store.connection(),
                                              u"SELECT * FROM server_data ORDER BY id"_s, {},
                                              [&](ServerRecord&& s) { servers << s; }));
    return servers;
}

QStringList secretsOf(const QList<ServerRecord>& servers) {
    QStringList secrets;
    for (const ServerRecord& s : servers)
        secrets << s.password << s.panelPassword << s.panelKey;
    return secrets;
}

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
