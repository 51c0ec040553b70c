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
const QString kExportKeyReason =
    u"导出文件中的服务器密码将用主密码加密，导入时需要输入同一个主密码。请输入主密码。"_s;
const QString kImportKeyReason =
    u"该文件的服务器密码已用主密码加密，请输入导出它时使用的主密码。"_s;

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
    const QPointer<QObject> alive(receiver);
    const auto keying = askVaultKey(
        parent, kCloudKeyReason, [vault, service, account, read, create](const QString& password) {
            CloudVault::Keying made = CloudVault::keyFor(service, account, password, read, create);
            if (made.status == CloudVault::Status::Ready)
                vault->keepCloudKey(account.username, made.note, made.key);
            return made;
        });
    if (keying && alive)
        use(keying->key);
    return keying != nullptr;
}

std::shared_ptr<const CloudVault::Keying> VaultGate::askExportKey(QWidget* parent) {
    return askVaultKey(parent, kExportKeyReason, CloudVault::newKey);
}

std::shared_ptr<const CloudVault::Keying> VaultGate::askImportKey(QWidget* parent,
                                                                  const CloudKeyNote& note) {
    return askKey(parent, kImportKeyReason, [note](const QString& password) {
        CloudVault::Keying keying = CloudVault::keyFromNote(password, note);
        if (keying.status == CloudVault::Status::OtherPassword)
            keying.failure = u"主密码与导出该文件时使用的主密码不一致"_s;
        return keying;
    });
}

std::shared_ptr<const CloudVault::Keying>
VaultGate::askVaultKey(QWidget* parent, const QString& reason, Derive derive) {
    Vault* vault = &context_.vault();
    auto keying = askKey(
        parent ? parent : window_, reason,
        [vault, path = context_.databasePath(),
         derive = std::move(derive)](const QString& password) {
            if (QString failure = unlockFailure(vault->unlock(path, password)); !failure.isEmpty())
                return CloudVault::Keying{CloudVault::Status::Failed, nullptr, {}, failure};
            return derive(password);
        });
    followVault();
    return keying;
}

std::shared_ptr<const CloudVault::Keying> VaultGate::askKey(QWidget* parent, const QString& reason,
                                                            Derive derive) {
    auto keying = std::make_shared<CloudVault::Keying>();
    // Deriving a key takes half a second of a core; it runs beside the store's thread, whose
    // operations it would otherwise hold up.
    MasterPasswordDialog dialog(
        MasterPasswordDialog::Mode::Unlock, reason,
        [derive = std::move(derive), keying](const MasterPasswords& typed) {
            *keying = derive(typed.current);
            return keying->failure;
        },
        parent, QThreadPool::globalInstance());
    return dialog.exec() == QDialog::Accepted ? keying : nullptr;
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
