// The cloud copy under a master password, against the real torvane-cloud: two data folders with
// the same master password share their secrets through one account while the service keeps none
// of them readable; a machine with another master password is refused before anything is
// written, and a line it cannot open never replaces a stored secret.

#include "common/cloud_service_fixture.h"
#include "common/vault_records.h"
#include "core/app_context.h"
#include "core/cloud/cloud_actions.h"
#include "core/cloud/cloud_download.h"
#include "core/cloud/cloud_upload.h"
#include "core/cloud/cloud_vault.h"
#include "core/store/local_store.h"
#include "core/store/vault.h"
#include "core/store/vault_setup.h"
#include "core/support/job_stop.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace VaultRecords;

namespace {

const VaultSetup::Cost kQuick{1, 8192};
constexpr int kServers = 200;

// A data folder of its own with a master password, and its open vault.
struct Machine {
    explicit Machine(const QString& cloudAddress, const QString& masterPassword)
        : context(AppContext::Settings{dir.path(), cloudAddress}), master(masterPassword) {
        LocalStore::ensureDatabase(context.databasePath());
        if (VaultSetup::setMasterPassword(context.databasePath(), master, kQuick).status ==
            VaultSetup::Status::Done)
            opened = vault.unlock(context.databasePath(), master).status == Vault::Status::Opened;
    }

    QList<ServerRecord> clearServers() {
        return vault.reveal(context.databasePath(), readAll(context.databasePath()))
            .value_or(QList<ServerRecord>());
    }

    CloudVault::Keying key(const CloudApi::Account& account, bool create) {
        const CloudApi::Service service{context.cloudAddress()};
        return CloudVault::keyFor(service, account, master, CloudVault::readNote(service, account),
                                  create);
    }

    QTemporaryDir dir;
    AppContext context;
    Vault vault;
    QString master;
    bool opened = false;
};

} // namespace

class TestVaultCloud : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sameMasterPasswordSharesTheSecrets();
    void otherMasterPasswordIsRefused();

private:
    CloudServiceFixture cloud_;
    const CloudApi::Account account_{u"vaulted"_s, u"account-pw"_s};
    QList<ServerRecord> uploaded_;
};

void TestVaultCloud::initTestCase() {
    QVERIFY(cloud_.start());
    const CloudApi::Service service{cloud_.url()};
    const QString phone = u"13900000077"_s;
    QVERIFY(CloudApi::succeeded(CloudApi::sendSmsCode(service, phone)));
    QVERIFY(CloudApi::succeeded(
        CloudApi::registerAccount(service, {account_.username, account_.password, phone,
                                            cloud_.smsCode(phone), u"10001"_s, u"a@b.cn"_s})));
    CloudUpload::setPacing(std::chrono::milliseconds(0));
}

void TestVaultCloud::sameMasterPasswordSharesTheSecrets() {
    Machine first(cloud_.url(), u"同一个主密码"_s);
    QVERIFY(first.opened);
    {
        LocalStore store;
        QVERIFY(store.open(first.context.databasePath()));
        for (int n = 0; n < kServers; ++n) {
            QVERIFY(store.insertBatchServer(server(n, 1), true));
        }
    }
    uploaded_ = first.clearServers();
    QCOMPARE(uploaded_.size(), kServers);

    const CloudVault::Keying key = first.key(account_, true);
    QCOMPARE(key.status, CloudVault::Status::Ready);
    CloudAccount account;
    account.setAccount(account_);
    JobStop stop;
    const CloudUpload::Tally sent =
        CloudUpload::uploadServers(first.context, account, uploaded_, stop, key.key);
    QCOMPARE(sent.stored, kServers);

    // The service holds no secret in a form it can read, nor does its log.
    QByteArray stored;
    for (const QString& name : {u"cloud.db"_s, u"cloud.db-wal"_s}) {
        QFile file(QDir(cloud_.dataFolder()).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            stored += file.readAll();
    }
    QVERIFY(!stored.isEmpty() || CloudServiceFixture::onPostgres());
    stored += cloud_.log().toUtf8();
    for (const QString& secret : secretsOf(uploaded_))
        QVERIFY2(!stored.contains(secret.toLatin1()), qPrintable(secret));

    Machine second(cloud_.url(), u"同一个主密码"_s);
    QVERIFY(second.opened);
    const CloudVault::Keying same = second.key(account_, false);
    QCOMPARE(same.status, CloudVault::Status::Ready);
    QVERIFY(CloudDownload::downloadServers(second.context, account, stop, {}, same.key));
    const QList<ServerRecord> downloaded = second.clearServers();
    QCOMPARE(downloaded.size(), kServers);
    QCOMPARE(secretsOf(downloaded), secretsOf(uploaded_));
    // And stored encrypted there too.
    for (const ServerRecord& s : readAll(second.context.databasePath()))
        QVERIFY(hasSealedSecrets(s));
}

void TestVaultCloud::otherMasterPasswordIsRefused() {
    Machine other(cloud_.url(), u"另一个主密码"_s);
    QVERIFY(other.opened);
    const CloudVault::Keying key = other.key(account_, false);
    QCOMPARE(key.status, CloudVault::Status::OtherPassword);
    QVERIFY(!key.key);
    // Nor can it put a note of its own over the account's.
    QCOMPARE(other.key(account_, true).status, CloudVault::Status::OtherPassword);

    // A download without the key merges no line whose secrets it cannot open: a server stored
    // here keeps its password.
    ServerRecord mine = uploaded_.first();
    mine.id.clear();
    mine.password = u"本机的密码"_s;
    {
        LocalStore store;
        QVERIFY(store.open(other.context.databasePath()));
        QVERIFY(store.insertBatchServer(mine, true));
    }
    CloudAccount account;
    account.setAccount(account_);
    JobStop stop;
    QVERIFY(CloudDownload::downloadServers(other.context, account, stop));
    const QList<ServerRecord> after = other.clearServers();
    QCOMPARE(after.size(), 1);
    QCOMPARE(after.first().password, u"本机的密码"_s);
}

QTEST_GUILESS_MAIN(TestVaultCloud)
#include "tst_vault_cloud.moc"
