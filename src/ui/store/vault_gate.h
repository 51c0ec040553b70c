#pragma once

#include "core/cloud/cloud_vault.h"
#include "core/store/records.h"
#include "core/store/vault.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class AppContext;
class QWidget;

// Where the windows get the servers' secrets in clear. Servers without sealed secrets pass at
// once. Otherwise the vault must be open: while it is locked the user is asked for the master
// password once, and it stays open until the user locks it, Torvane ends, or nothing has used it
// for 15 minutes. The secrets are opened on the store's thread and handed to the action, which
// keeps them only as long as it needs them.
class VaultGate : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::minutes kIdleLock{15};
    // What the user is told when sealed secrets could not be opened.
    static inline const QString kUnopenedSecrets =
        QStringLiteral("无法解密服务器密码：主密码已锁定，或密码不是用本机的主密码加密的");

    VaultGate(AppContext& context, QWidget* window);

    // What the user is told when opening the vault failed; empty when it opened.
    static QString unlockFailure(const Vault::Unlocking& unlocking);

    using UseAll = std::function<void(const QList<ServerRecord>& clear)>;
    using UseOne = std::function<void(const ServerRecord& clear)>;

    // Calls `use` with the servers' secrets in clear, unless the user cancels or they cannot be
    // opened (then the user is told). `receiver` going away cancels the call; `parent` carries
    // the question for the master password.
    void withSecrets(QObject* receiver, QWidget* parent, const QList<ServerRecord>& stored,
                     UseAll use);
    void withSecret(QObject* receiver, QWidget* parent, const ServerRecord& stored, UseOne use);

    using UseKey = std::function<void(const std::shared_ptr<const CloudKey>& key)>;
    // The cloud key of the master password for an upload (`create`: a note is made when the
    // account keeps none) or a download, under the note `read` found in the account: kept from
    // before while the vault is open, else after the master password is asked for (which opens
    // the vault too) and checked against the note. `use` gets null when the account keeps no
    // note and none is to be made. False, without `use`, when the user cancelled.
    bool withCloudKey(QObject* receiver, QWidget* parent, const CloudApi::Service& service,
                      const CloudApi::Account& account, const CloudVault::NoteRead& read,
                      bool create, UseKey use);

    // The key of a new note for an encrypted export: the master password is asked for (it opens
    // the vault too, for the passwords the export holds). Null when the user cancelled.
    std::shared_ptr<const CloudVault::Keying> askExportKey(QWidget* parent);
    // The key of an encrypted export's note: the master password it was made with is asked for
    // (perhaps another machine's; the vault here is not opened). Null when the user cancelled.
    static std::shared_ptr<const CloudVault::Keying> askImportKey(QWidget* parent,
                                                                  const CloudKeyNote& note);

    // Asks for the master password and opens the vault; false when the user cancelled.
    bool unlock(QWidget* parent, const QString& reason);
    void lock();
    // The vault was opened or locked elsewhere (a change of the master password): the idle lock
    // and lockChanged follow it.
    void followVault();

Q_SIGNALS:
    // The vault opened or closed.
    void lockChanged(bool unlocked);

private:
    using Derive = std::function<CloudVault::Keying(const QString& password)>;
    // Asks for a password until `derive` makes a key of it, or the user cancels (null then).
    static std::shared_ptr<const CloudVault::Keying> askKey(QWidget* parent, const QString& reason,
                                                            Derive derive);
    // askKey with the master password, which must open the vault before the key is made.
    std::shared_ptr<const CloudVault::Keying> askVaultKey(QWidget* parent, const QString& reason,
                                                          Derive derive);
    void reveal(QObject* receiver, QWidget* parent, const QList<ServerRecord>& stored, UseAll use);

    AppContext& context_;
    QWidget* window_;
    QTimer idle_;
};
