#pragma once

#include "core/vault/vault_crypto.h"

#include <QString>

#include <optional>

// Setting, changing and removing the master password of myserver.db. Each rewrites every
// secret field of every server and the vault's rows in one write transaction: a process killed
// midway leaves the file as it was before, and a secret that cannot be opened stops the whole
// change before anything is written. The rewrite overwrites what it replaces on disk (SQLite's
// secure delete), and setting a master password compacts the file afterwards, so no clear
// password stays behind in free pages.
namespace VaultSetup {

enum class Status {
    Done,
    WrongPassword, // the current master password is another
    AlreadySet,    // set: the file has a master password already
    NoVault,       // change, remove: the file has none
    Busy,          // another connection held the file's lock past the busy time-out
    Unopenable,    // a stored secret could not be opened with the vault's key
    Failed,        // the file could not be read or written
};

struct Outcome {
    Status status = Status::Failed;
    // SQLite's reason, or the number of secrets that could not be opened.
    QString detail;
};

// How costly the master key is to derive; the default takes about half a second here.
struct Cost {
    quint64 operations = VaultCrypto::kDefaultOperations;
    quint64 memoryBytes = VaultCrypto::kDefaultMemoryBytes;
};

Outcome setMasterPassword(const QString& path, const QString& password, Cost cost = {});
Outcome changeMasterPassword(const QString& path, const QString& current, const QString& next,
                             Cost cost = {});
Outcome removeMasterPassword(const QString& path, const QString& current);

// True when the file has a master password; nothing when it could not be read.
std::optional<bool> hasMasterPassword(const QString& path);

} // namespace VaultSetup
