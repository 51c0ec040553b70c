#pragma once

#include "core/vault/vault_crypto.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

#include <optional>

// The key the secrets travel to the cloud under when the user has a master password: derived
// with Argon2id from the master password and a salt kept in the cloud account, so every
// machine of the account with the same master password has the same key and the service none.
// The account keeps a note of the salt, the cost and a check value (a hash of the key) that
// tells a machine with another master password before it writes anything.
struct CloudKeyNote {
    VaultCrypto::KdfParams kdf;
    QByteArray check;

    // "v1:<salt>:<operations>:<memory>:<check>", base64 and digits.
    QString text() const;
    static std::optional<CloudKeyNote> parse(const QString& text);
};

class CloudKey {
public:
    // How an uploaded secret sealed with this key starts.
    static inline const QString kPrefix = QStringLiteral("tvc1:");

    static bool isSealed(const QString& value) { return value.startsWith(kPrefix); }

    // The key of `password` under the note's salt and cost; nothing when it cannot be derived.
    static std::optional<CloudKey> derive(const QString& password,
                                          const VaultCrypto::KdfParams& kdf);

    // The value the account's note keeps to recognise this key.
    QByteArray check() const;
    // kPrefix and the box of `clear`, bound to `field` (the form field's name), in base64.
    QString seal(const QString& clear, QLatin1StringView field) const;
    // The clear text; nothing when `value` is not sealed with this key for `field`.
    std::optional<QString> open(const QString& value, QLatin1StringView field) const;

private:
    explicit CloudKey(VaultCrypto::SecretKey key) : key_(std::move(key)) {}

    VaultCrypto::SecretKey key_;
};
