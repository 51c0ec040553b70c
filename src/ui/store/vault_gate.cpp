#include "ui/store/vault_gate.h"

#include "core/app_context.h"
#include "core/store/store_queue.h"
#include "core/store/vault.h"
#include "core/support/log_sink.h"
#include "ui/app/prompt.h"
#include "ui/store/master_password_dialog.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kUnlockReason = u"服务器密码已用主密码加密，请输入主密码以使用它们。"_s;
const QString kCloudKeyReason =
    u"上传和下载时，服务器密码在本机用主密码加密和解密，云端无法读取。请输入主密码。"_s;

} // namespace

QString VaultGate::unlockFailure(const Vault::Unlocking& unlocking) {
    switch (unlocking.status) {
    case Vault::Status::Opened:
        return {};
    case Vault::Status::WrongPassword:
        return u"主密码错误"_s;
    case Vault::Status::TooSoon:
        return u"主密码错误次数过多，请 %1 秒后再试"_s.arg(unlocking.waitSeconds);
    case Vault::Status::NoVault:
        return u"本机未设置主密码"_s;
    case Vault::Status::Unreadable:
        break;
    }
    return u"无法读取数据库，请稍后再试"_s;
}

VaultGate::VaultGate(AppContext& context, QWidget* window)
    : QObject(window), context_(context), window_(window) {
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleLock);
    connect(&idle_, &QTimer::timeout, this, [this] {
        if (!context_.vault().isUnlocked())
            return;
        lock();
        context_.log()->logLine(u"-主密码 15 分钟未使用，已自动锁定"_s);
    });
}

bool VaultGate::unlock(QWidget* parent, const QString& reason) {
    Vault* vault = &context_.vault();
    const QString path = context_.databasePath();
    MasterPasswordDialog dialog(
        MasterPasswordDialog::Mode::Unlock, reason,
        [vault, path](const MasterPasswords& typed) {
            return unlockFailure(vault->unlock(path, typed.current));
        },
        parent ? parent : window_);
    const bool opened = dialog.exec() == QDialog::Accepted;
    followVault();
    return opened;
}

void VaultGate::lock() {
    context_.vault().lock();
    followVault();
}

void VaultGate::followVault() {
    const bool unlocked = context_.vault().isUnlocked();
    if (unlocked)
        idle_.start();
    else
        idle_.stop();
    Q_EMIT lockChanged(unlocked);
}

void VaultGate::withSecrets(QObject* receiver, QWidget* parent, const QList<ServerRecord>& stored,
                            UseAll use) {
    if (std::none_of(stored.begin(), stored.end(), hasSealedSecrets)) {
        use(stored);
        return;
    }
    if (!context_.vault().isUnlocked() && !unlock(parent, kUnlockReason))
        return;
    idle_.start();
    reveal(receiver, parent, stored, std::move(use));
}

bool VaultGate::withCloudKey(QObject* receiver, QWidget* parent, const CloudApi::Service& service,
                             const CloudApi::Account& account, const CloudVault::NoteRead& read,
                             bool create, UseKey use) {
    if (!read.note && !create) {
        use(nullptr);
        return true;
    }
    Vault* vault = &context_.vault();
    if (read.note)
        if (auto kept = vault->cloudKey(account.username, read.note->text())) {
            idle_.start();
            use(kept);
            return true;
        }
    const QString path = context_.databasePath();
    const QPointer<QObject> alive(receiver);
    auto keying = std::make_shared<CloudVault::Keying>();
    MasterPasswordDialog dialog(
        MasterPasswordDialog::Mode::Unlock, kCloudKeyReason,
        [vault, path, service, account, read, create, keying](const MasterPasswords& typed) {
            if (QString failure = unlockFailure(vault->unlock(path, typed.current));
                !failure.isEmpty())
                return failure;
            *keying = CloudVault::keyFor(service, account, typed.current, read, create);
            if (keying->status == CloudVault::Status::Ready)
                vault->keepCloudKey(account.username, keying->note, keying->key);
            return keying->failure;
        },
        parent ? parent : window_, QThreadPool::globalInstance());
    const bool ready = dialog.exec() == QDialog::Accepted;
    followVault();
    if (ready && alive)
        use(keying->key);
    return ready;
}

void VaultGate::withSecret(QObject* receiver, QWidget* parent, const ServerRecord& stored,
                           UseOne use) {
    withSecrets(receiver, parent, {stored},
                [use = std::move(use)](const QList<ServerRecord>& clear) { use(clear.first()); });
}

void VaultGate::reveal(QObject* receiver, QWidget* parent, const QList<ServerRecord>& stored,
                       UseAll use) {
    Vault* vault = &context_.vault();
    QPointer<QObject> alive(receiver);
    QPointer<QWidget> asker(parent ? parent : window_);
    StoreQueue::run(
        this,
        [vault, path = context_.databasePath(), stored] { return vault->reveal(path, stored); },
        [alive, asker, use = std::move(use)](VaultGate*,
                                             const std::optional<QList<ServerRecord>>& clear) {
            if (!alive)
                return;
            if (clear)
                use(*clear);
            else
                Prompt::inform(asker, kUnopenedSecrets);
        });
}
