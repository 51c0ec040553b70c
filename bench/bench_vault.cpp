// What the master password costs, on the core's own paths:
//  - unlocking: the Argon2id derivation and the opening of the vault's key at the program's
//    cost (median of --unlocks);
//  - the list's reload of N servers with and without a master password: the reload reads the
//    secrets as stored and opens none, so the two should match;
//  - a batch add of N lines into a file that holds N servers, one write transaction per slice
//    as the batch window runs it, with and without a master password (locked: the secrets are
//    sealed with the vault's public key only);
//  - an upload of --upload servers to torvane-cloud on loopback (in this process, no pacing),
//    with and without a master password: with it, the secrets are first opened from the file
//    and then encrypted with the cloud key; the key's derivation, once per session, is
//    reported apart.
// Each measure runs --runs times in turn (off, on); medians and their ratio are printed.
// Without "--rows=N" the list and batch run at 1,000, 10,000 and 50,000.

#include "bench_sizes.h"
#include "bench_support.h"
#include "core/app_context.h"
#include "core/cloud/cloud_actions.h"
#include "core/cloud/cloud_upload.h"
#include "core/cloud/cloud_vault.h"
#include "core/store/batch_import.h"
#include "core/store/local_store.h"
#include "core/store/server_queries.h"
#include "core/store/store_actions.h"
#include "core/store/vault.h"
#include "core/store/vault_setup.h"
#include "core/support/job_stop.h"
#include "core/support/log_sink.h"
#include "service_on_loopback.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const QString kMaster = u"bench master password"_s;

QString batchLine(int n) {
    return u"默认分组----服务器%1----127.%2.%3.%4----root----Pw%1!x9z----22----linux----备注----"
           u"2025-1-1----2026-1-1----0----https://127.0.0.1:8888/a----admin----Pp%1----Key%1"_s
               .arg(n)
               .arg(n / 65536 % 256)
               .arg(n / 256 % 256)
               .arg(n % 256 + 1);
}

// Adds `lines` as the batch window does: a slice per write transaction; seconds.
double addBatch(const QString& path, QStringList lines) {
    LogSink log;
    BatchImport::BatchAdder adder(std::move(lines));
    QElapsedTimer clock;
    clock.start();
    while (!adder.isDone())
        if (!StoreActions::writeSlice(path, adder, BatchImport::BatchAdder::kSlice, log).written)
            return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

QStringList linesFrom(int first, int count) {
    QStringList lines;
    for (int n = first; n < first + count; ++n)
        lines << batchLine(n);
    return lines;
}

// A file of `rows` servers, with a master password when `vault`.
QString makeFile(const QTemporaryDir& dir, const QString& name, int rows, bool vault) {
    const QString path = dir.filePath(name);
    QFile::remove(path);
    LocalStore::ensureDatabase(path);
    if (vault && VaultSetup::setMasterPassword(path, kMaster).status != VaultSetup::Status::Done)
        return {};
    if (addBatch(path, linesFrom(0, rows)) < 0)
        return {};
    return path;
}

double reloadSeconds(const QString& path) {
    QElapsedTimer clock;
    clock.start();
    qsizetype count = 0;
    StoreActions::forEachServer(path, reloadQuery(), [&](ServerRecord&&) { ++count; });
    return double(clock.nsecsElapsed()) / 1e9;
}

void report(const char* what, int size, const std::vector<double>& off,
            const std::vector<double>& on) {
    const double a = median(off);
    const double b = median(on);
    std::printf("%-28s %7d  off %9.3f s  on %9.3f s  on/off %.2f\n", what, size, a, b,
                a > 0 ? b / a : 0);
}

void benchSize(int rows, int runs) {
    QTemporaryDir dir;
    std::vector<double> reloadOff, reloadOn, batchOff, batchOn;
    for (int run = 0; run < runs; ++run) {
        for (bool vault : {false, true}) {
            const QString path = makeFile(dir, u"list.db"_s, rows, vault);
            if (path.isEmpty()) {
                std::printf("could not make the file\n");
                return;
            }
            (vault ? reloadOn : reloadOff).push_back(reloadSeconds(path));
            (vault ? batchOn : batchOff).push_back(addBatch(path, linesFrom(rows, rows)));
        }
    }
    report("reload", rows, reloadOff, reloadOn);
    report("batch add into as many", rows, batchOff, batchOn);
}

void benchUnlock(int unlocks) {
    QTemporaryDir dir;
    const QString path = makeFile(dir, u"unlock.db"_s, 10, true);
    std::vector<double> seconds;
    for (int i = 0; i < unlocks; ++i) {
        Vault vault;
        QElapsedTimer clock;
        clock.start();
        if (vault.unlock(path, kMaster).status != Vault::Status::Opened)
            return;
        seconds.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    std::printf("unlock (Argon2id %llu MiB, %llu passes): median %.3f s over %d\n",
                static_cast<unsigned long long>(VaultCrypto::kDefaultMemoryBytes >> 20),
                static_cast<unsigned long long>(VaultCrypto::kDefaultOperations), median(seconds),
                unlocks);
}

void benchUpload(int servers, int runs) {
    const ServiceOnLoopback service;
    const CloudApi::Service at{u"http://127.0.0.1:%1"_s.arg(service.port())};
    const CloudApi::Account account{u"bench"_s, u"bench-pw"_s};
    const QString phone = u"13900000001"_s;
    if (service.port() <= 0 || !CloudApi::succeeded(CloudApi::sendSmsCode(at, phone)) ||
        !CloudApi::succeeded(
            CloudApi::registerAccount(at, {account.username, account.password, phone,
                                           service.lastSmsCode(), u"1"_s, u"a@b.cn"_s}))) {
        std::printf("upload: the service did not start\n");
        return;
    }
    CloudUpload::setPacing(std::chrono::milliseconds(0));
    QTemporaryDir dir;
    AppContext context(AppContext::Settings{dir.path(), at.baseAddress});
    context.log()->setReceiver([](const QString&) {});
    CloudAccount cloudAccount;
    cloudAccount.setAccount(account);
    QElapsedTimer keyClock;
    keyClock.start();
    const CloudVault::Keying key =
        CloudVault::keyFor(at, account, kMaster, CloudVault::readNote(at, account), true);
    const double keySeconds = double(keyClock.nsecsElapsed()) / 1e9;
    if (key.status != CloudVault::Status::Ready) {
        std::printf("upload: no cloud key\n");
        return;
    }
    std::vector<double> off, on;
    for (int run = 0; run < runs; ++run) {
        for (bool vault : {false, true}) {
            const QString path = makeFile(dir, u"upload.db"_s, servers, vault);
            QList<ServerRecord> stored;
            StoreActions::forEachServer(path, reloadQuery(),
                                        [&](ServerRecord&& s) { stored << std::move(s); });
            Vault opened;
            if (vault && opened.unlock(path, kMaster).status != Vault::Status::Opened)
                return;
            JobStop stop;
            QElapsedTimer clock;
            clock.start();
            const auto clear = opened.reveal(path, stored);
            if (!clear)
                return;
            const CloudUpload::Tally sent = CloudUpload::uploadServers(
                context, cloudAccount, *clear, stop, vault ? key.key : nullptr);
            (vault ? on : off).push_back(double(clock.nsecsElapsed()) / 1e9);
            if (sent.stored != servers)
                std::printf("upload: %d of %d stored\n", sent.stored, servers);
        }
    }
    report("upload", servers, off, on);
    std::printf("cloud key (Argon2id, once a session): %.3f s\n", keySeconds);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = intOption(argc, argv, "--runs=", 3);
    const int rows = intOption(argc, argv, "--rows=", 0, 0);
    if (rows > 0) {
        benchSize(rows, runs);
        return 0;
    }
    benchUnlock(intOption(argc, argv, "--unlocks=", 5));
    const int failed = runEachSize(argc, argv, benchSizes(argc, argv));
    benchUpload(intOption(argc, argv, "--upload=", 10000), runs);
    return failed;
}
