#pragma once

#include "core/store/records.h"
#include "core/store/vault_file.h"
#include "core/vault/cloud_key.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

// The vault of the data folder's myserver.db while the user has it open: its secret key in
// guarded memory, from the master password until lock() (the user locks it, it was left
// unused, Torvane ends). Workers open secrets with it while the UI thread locks it.
//
// Wrong master passwords are answered at once five times; after that each further try must
// wait, twice as long each time (2 s, 4 s, ... up to 5 minutes), before a password is checked.
class Vault {
public:
    enum class Status { Opened, WrongPassword, NoVault, TooSoon, Unreadable };

    struct Unlocking {
        Status status = Status::Unreadable;
        // TooSoon: the seconds until the next try.
        int waitSeconds = 0;
    };

    static constexpr int kFreeTries = 5;
    static constexpr int kLongestWaitSeconds = 300;

    Vault() = default;
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;

    // Derives the master key (about half a second) and opens the vault's secret key: run it on a
    // worker.
    Unlocking unlock(const QString& path, const QString& password);
    // Wipes the keys.
    void lock();
    bool isUnlocked() const;

    // The records with their secrets in clear, in order; nothing when one of them holds a
    // sealed secret the open vault cannot open (it is locked, or another vault sealed it).
    // Records without sealed secrets pass as they are, also while locked.
    std::optional<QList<ServerRecord>> reveal(const QString& path,
                                              const QList<ServerRecord>& stored);

    // The cloud key of a cloud account under the note it keeps, for the uploads and downloads
    // while the vault is open; locking forgets it.
    void keepCloudKey(const QString& account, const QString& note,
                      std::shared_ptr<const CloudKey> key);
    // Null when none is kept for this account and note.
    std::shared_ptr<const CloudKey> cloudKey(const QString& account, const QString& note) const;

private:
    struct KeptCloudKey {
        QString account;
        QString note;
        std::shared_ptr<const CloudKey> key;
    };

    // The seconds until a password may be checked again; 0 when it may now.
    int secondsUntilNextTry() const;

    mutable QMutex mutex_;
    std::optional<VaultReader> reader_;
    std::optional<KeptCloudKey> cloudKey_;
    int failures_ = 0;
    QElapsedTimer lastFailure_;
};
