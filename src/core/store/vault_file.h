#pragma once

#include "core/store/records.h"
#include "core/vault/vault_crypto.h"

#include <QByteArray>
#include <QHash>
#include <QLatin1StringView>
#include <QString>

#include <array>
#include <map>
#include <optional>

class StoreConnection;

// The vault in myserver.db. A file without a master password has none of its tables and stays
// as it was. With one, the table vault holds the Argon2id salt and cost, the vault's public key
// and its secret key sealed under the key the master password derives; every secret field is
// sealed (SecretForm) by a writer whose public key is a row of vault_sender. A writer needs only
// the vault's public key, so batch add, import and download store secrets while the vault is
// locked; opening them needs the vault's secret key, that is the master password.

// The three secret columns of server_data and the record fields they hold.
struct SecretColumn {
    QString ServerRecord::*field;
    QLatin1StringView name;
};
inline constexpr std::array<SecretColumn, 3> kSecretColumns = {
    {{&ServerRecord::password, QLatin1StringView("server_pass")},
     {&ServerRecord::panelPassword, QLatin1StringView("baota_pass")},
     {&ServerRecord::panelKey, QLatin1StringView("baota_apikey")}}};

// The context the vault's secret key is sealed in, under the key the master password derives.
inline constexpr QByteArrayView kVaultSecretKeyContext("torvane vault secret key");

// True when one of the record's secrets is sealed: using it needs the open vault.
bool hasSealedSecrets(const ServerRecord& server);

struct VaultHeader {
    VaultCrypto::KdfParams kdf;
    QByteArray publicKey;
    QByteArray sealedSecretKey;
};

// What reading the vault's row found.
struct VaultHeaderRead {
    bool readable = false; // false: the file could not be read (locked, damaged)
    std::optional<VaultHeader> header;
};
VaultHeaderRead readVaultHeader(StoreConnection& connection);

// Opens sealed secrets with the vault's secret key. The keys it shares with each writer are
// worked out once and kept, in guarded memory like the secret key.
class VaultReader {
public:
    enum class Status { Opened, WrongPassword, NoVault, Unreadable };

    // Derives the master key from `password` and opens the vault's secret key with it.
    static struct VaultOpening open(StoreConnection& connection, const QString& password);

    // The clear text of a stored value of `column`: a value not in the sealed form as it is;
    // nothing when a sealed value cannot be opened (its writer is not in `connection`'s file,
    // it is damaged, or another vault sealed it).
    std::optional<QString> reveal(StoreConnection& connection, const QString& stored,
                                  QLatin1StringView column);
    // The record with every secret in clear; nothing when one cannot be opened.
    std::optional<ServerRecord> reveal(StoreConnection& connection, const ServerRecord& stored);

    const QByteArray& publicKey() const { return publicKey_; }

private:
    VaultReader(VaultCrypto::SecretKey secretKey, QByteArray publicKey);
    const VaultCrypto::SecretKey* senderKey(StoreConnection& connection, qint64 sender);

    VaultCrypto::SecretKey secretKey_;
    QByteArray publicKey_;
    QHash<qint64, QByteArray> senders_;
    std::map<qint64, VaultCrypto::SecretKey> senderKeys_;
};

struct VaultOpening {
    VaultReader::Status status = VaultReader::Status::Unreadable;
    std::optional<VaultReader> reader;
};

// One writer of a vault: its row in vault_sender, the key it shares with the vault, and that
// key's nonces.
struct VaultSenderKey {
    qint64 id = 0;
    VaultCrypto::SecretKey key;
    VaultCrypto::NonceSequence nonces;
};

// Seals the secrets LocalStore writes, when the file has a vault. It reads the vault's row in
// the transaction of the write (once per transaction), so a master password set, changed or
// removed by another connection meanwhile is never missed, and records a writer of its own the
// first time it seals something for that vault.
class VaultWriter {
public:
    explicit VaultWriter(StoreConnection& connection) : connection_(connection) {}

    // Gives the record's secret fields their stored form. False when the vault's row could not
    // be read or the writer not recorded: nothing may be written then.
    [[nodiscard]] bool seal(ServerRecord& server);

private:
    bool refresh();
    bool senderStillRecorded();

    StoreConnection& connection_;
    quint64 checkedTransaction_ = 0;
    // The vault's public key; empty when the file has no vault.
    QByteArray vaultPublicKey_;
    std::optional<VaultSenderKey> sender_;
};

// A new writer of the vault with this public key, recorded in vault_sender; nothing when it
// could not be written.
std::optional<VaultSenderKey> recordVaultSender(StoreConnection& connection,
                                                const QByteArray& vaultPublicKey);
// `clear` sealed by a writer for `column`.
QString sealSecret(VaultSenderKey& sender, const QString& clear, QLatin1StringView column);
