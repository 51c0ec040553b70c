#include "ui/store/master_password_actions.h"

#include "core/app_context.h"
#include "core/store/store_actions.h"
#include "core/store/store_changes.h"
#include "core/store/store_queue.h"
#include "core/store/vault.h"
#include "core/store/vault_setup.h"
#include "core/support/log_sink.h"
#include "ui/app/prompt.h"
#include "ui/store/master_password_dialog.h"
#include "ui/store/vault_gate.h"

#include <QMenu>
#include <QPushButton>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kSetReason =
    u"设置后，服务器密码、面板密码和接口密钥在本机只以加密形式保存，登录、复制密码、导出和上传时"
    u"需要输入主密码。\n主密码无法找回：忘记它，已加密的密码就再也无法恢复，只能重新录入。请牢记。"_s;
const QString kChangeReason =
    u"所有已加密的密码将改用新主密码重新加密。主密码无法找回，请牢记新主密码。"_s;
const QString kRemoveReason =
    u"删除主密码后，服务器密码、面板密码和接口密钥将以明文保存在本机数据库中。"_s;

QString setupFailure(const VaultSetup::Outcome& outcome) {
    switch (outcome.status) {
    case VaultSetup::Status::Done:
        return {};
    case VaultSetup::Status::WrongPassword:
        return u"当前主密码错误"_s;
    case VaultSetup::Status::AlreadySet:
        return u"已设置主密码"_s;
    case VaultSetup::Status::NoVault:
        return u"未设置主密码"_s;
    case VaultSetup::Status::Busy:
        return StoreActions::kBusyReason;
    case VaultSetup::Status::Unopenable:
        return u"有 %1 个密码无法用当前主密码解密，未做任何更改"_s.arg(outcome.detail);
    case VaultSetup::Status::Failed:
        break;
    }
    return u"保存失败：%1"_s.arg(outcome.detail);
}

// The current master password is checked through the vault, which makes repeated wrong
// passwords wait.
QString checkCurrent(Vault& vault, const QString& path, const QString& current) {
    return VaultGate::unlockFailure(vault.unlock(path, current));
}

class MasterPasswordActions : public QObject {
public:
    MasterPasswordActions(QPushButton* button, VaultGate* gate, AppContext& context)
        : QObject(button), button_(button), gate_(gate), context_(context),
          menu_(new QMenu(button)) {
        menu_->setObjectName(u"主密码菜单"_s);
        set_ = menu_->addAction(u"设置主密码…"_s, this, [this] { run(Mode::Set); });
        change_ = menu_->addAction(u"修改主密码…"_s, this, [this] { run(Mode::Change); });
        remove_ = menu_->addAction(u"删除主密码…"_s, this, [this] { run(Mode::Remove); });
        menu_->addSeparator();
        lock_ = menu_->addAction(u"立即锁定"_s, this, [this] {
            gate_->lock();
            context_.log()->logLine(u"-主密码已锁定"_s);
        });
        button_->setMenu(menu_);
        connect(gate_, &VaultGate::lockChanged, this, [this] { showState(); });
        showState();
        readState();
    }

private:
    using Mode = MasterPasswordDialog::Mode;

    void readState() {
        StoreQueue::run(
            this, [path = context_.databasePath()] { return VaultSetup::hasMasterPassword(path); },
            [](MasterPasswordActions* self, std::optional<bool> set) {
                if (set)
                    self->hasVault_ = *set;
                self->showState();
            });
    }

    void showState() {
        set_->setEnabled(!hasVault_);
        change_->setEnabled(hasVault_);
        remove_->setEnabled(hasVault_);
        lock_->setEnabled(context_.vault().isUnlocked());
        button_->setToolTip(!hasVault_                      ? u"未设置主密码"_s
                            : context_.vault().isUnlocked() ? u"主密码已解锁"_s
                                                            : u"主密码已锁定"_s);
    }

    MasterPasswordDialog::Work workOf(Mode mode) const {
        Vault* vault = &context_.vault();
        const QString path = context_.databasePath();
        return [mode, vault, path](const MasterPasswords& typed) -> QString {
            if (mode != Mode::Set)
                if (QString failure = checkCurrent(*vault, path, typed.current); !failure.isEmpty())
                    return failure;
            VaultSetup::Outcome outcome;
            if (mode == Mode::Set)
                outcome = VaultSetup::setMasterPassword(path, typed.next);
            else if (mode == Mode::Change)
                outcome = VaultSetup::changeMasterPassword(path, typed.current, typed.next);
            else
                outcome = VaultSetup::removeMasterPassword(path, typed.current);
            vault->lock();
            if (outcome.status == VaultSetup::Status::Done && mode != Mode::Remove)
                static_cast<void>(vault->unlock(path, typed.next));
            return setupFailure(outcome);
        };
    }

    void run(Mode mode) {
        const QString reason = mode == Mode::Set      ? kSetReason
                               : mode == Mode::Change ? kChangeReason
                                                      : kRemoveReason;
        MasterPasswordDialog dialog(mode, reason, workOf(mode), button_->window());
        const bool done = dialog.exec() == QDialog::Accepted;
        gate_->followVault();
        if (!done)
            return;
        hasVault_ = mode != Mode::Remove;
        showState();
        context_.log()->logLine(mode == Mode::Set ? u"-已设置主密码，服务器密码已加密保存"_s
                                : mode == Mode::Change ? u"-主密码已修改"_s
                                                       : u"-已删除主密码，服务器密码以明文保存"_s);
        // The list's rows hold the secrets as they were stored.
        context_.storeChanges().report(StoreChanges::Servers);
    }

    QPushButton* button_;
    VaultGate* gate_;
    AppContext& context_;
    QMenu* menu_;
    QAction* set_;
    QAction* change_;
    QAction* remove_;
    QAction* lock_;
    bool hasVault_ = false;
};

} // namespace

void installMasterPasswordActions(QPushButton* button, VaultGate* gate, AppContext& context) {
    new MasterPasswordActions(button, gate, context);
}
