#include "core/store/vault_file.h"

#include "core/store/store_connection.h"
#include "core/vault/secret_form.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray fromBase64(const QString& text) {
    auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

std::optional<VaultHeader> headerFromRow(const QStringList& row) {
    VaultHeader header;
    bool opsOk = false;
    bool memOk = false;
    header.kdf.salt = fromBase64(row.value(0));
    header.kdf.operations = row.value(1).toULongLong(&opsOk);
    header.kdf.memoryBytes = row.value(2).toULongLong(&memOk);
    header.publicKey = fromBase64(row.value(3));
    header.sealedSecretKey = fromBase64(row.value(4));
    if (!opsOk || !memOk || header.publicKey.size() != qsizetype(VaultCrypto::SecretKey::kSize))
        return std::nullopt;
    return header;
}

QByteArrayView contextOf(QLatin1StringView column) {
    return {column.data(), column.size()};
}

} // namespace

bool hasSealedSecrets(const ServerRecord& server) {
    for (const SecretColumn& column : kSecretColumns)
        if (SecretForm::isSealed(server.*column.field))
            return true;
    return false;
}

VaultHeaderRead readVaultHeader(StoreConnection& connection) {
    VaultHeaderRead read;
    const auto table =
        connection.query(u"SELECT name FROM sqlite_master WHERE type='table' AND name='vault'"_s);
    if (!table)
        return read;
    read.readable = true;
    if (table->rows.isEmpty())
        return read;
    const auto rows = connection.query(
        u"SELECT kdf_salt, kdf_ops, kdf_mem, public_key, secret_key FROM vault WHERE id=1"_s);
    if (!rows) {
        read.readable = false;
        return read;
    }
    if (!rows->rows.isEmpty())
        read.header = headerFromRow(rows->rows.first());
    return read;
}

std::optional<VaultSenderKey> recordVaultSender(StoreConnection& connection,
                                                const QByteArray& vaultPublicKey) {
    VaultCrypto::KeyPair pair = VaultCrypto::newKeyPair();
    auto shared =
        VaultCrypto::sharedKey(pair.secretKey, vaultPublicKey, pair.publicKey, vaultPublicKey);
    if (!shared || !connection.execute(u"INSERT INTO vault_sender (public_key) VALUES (?)"_s,
                                       {QString::fromLatin1(pair.publicKey.toBase64())}))
        return std::nullopt;
    return VaultSenderKey{connection.lastInsertId(), std::move(*shared), {}};
}

QString sealSecret(VaultSenderKey& sender, const QString& clear, QLatin1StringView column) {
    const QByteArray box =
        VaultCrypto::seal(sender.key, sender.nonces, clear.toUtf8(), contextOf(column));
    return SecretForm::format(sender.id, box);
}

VaultReader::VaultReader(VaultCrypto::SecretKey secretKey, QByteArray publicKey)
    : secretKey_(std::move(secretKey)), publicKey_(std::move(publicKey)) {}

VaultOpening VaultReader::open(StoreConnection& connection, const QString& password) {
    VaultOpening opening;
    const VaultHeaderRead read = readVaultHeader(connection);
    if (!read.readable)
        return opening;
    if (!read.header) {
        opening.status = Status::NoVault;
        return opening;
    }
    const auto masterKey = VaultCrypto::deriveKey(password, read.header->kdf);
    auto secretKey = masterKey ? VaultCrypto::openKey(*masterKey, read.header->sealedSecretKey,
                                                      kVaultSecretKeyContext)
                               : std::nullopt;
    if (!secretKey || VaultCrypto::publicKeyOf(*secretKey) != read.header->publicKey) {
        opening.status = masterKey ? Status::WrongPassword : Status::Unreadable;
        return opening;
    }
    opening.status = Status::Opened;
    opening.reader = VaultReader(std::move(*secretKey), read.header->publicKey);
    return opening;
}

const VaultCrypto::SecretKey* VaultReader::senderKey(StoreConnection& connection, qint64 sender) {
    if (const auto known = senderKeys_.find(sender); known != senderKeys_.end())
        return &known->second;
    if (!senders_.contains(sender)) {
        const auto rows = connection.query(u"SELECT id, public_key FROM vault_sender"_s);
        if (!rows)
            return nullptr;
        for (const QStringList& row : rows->rows)
            senders_.insert(row.value(0).toLongLong(), fromBase64(row.value(1)));
    }
    const QByteArray senderPublic = senders_.value(sender);
    auto key = VaultCrypto::sharedKey(secretKey_, senderPublic, senderPublic, publicKey_);
    if (!key)
        return nullptr;
    return &senderKeys_.emplace(sender, std::move(*key)).first->second;
}

std::optional<QString> VaultReader::reveal(StoreConnection& connection, const QString& stored,
                                           QLatin1StringView column) {
    if (!SecretForm::isSealed(stored))
        return stored;
    const auto sealed = SecretForm::parse(stored);
    const VaultCrypto::SecretKey* key = sealed ? senderKey(connection, sealed->sender) : nullptr;
    const auto plain = key ? VaultCrypto::open(*key, sealed->box, contextOf(column)) : std::nullopt;
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}

std::optional<ServerRecord> VaultReader::reveal(StoreConnection& connection,
                                                const ServerRecord& stored) {
    ServerRecord clear = stored;
    for (const SecretColumn& column : kSecretColumns) {
        auto text = reveal(connection, stored.*column.field, column.name);
        if (!text)
            return std::nullopt;
        clear.*column.field = std::move(*text);
    }
    return clear;
}

bool VaultWriter::seal(ServerRecord& server) {
    if (!refresh())
        return false;
    if (vaultPublicKey_.isEmpty())
        return true;
    for (const SecretColumn& column : kSecretColumns) {
        QString& text = server.*column.field;
        if (!text.isEmpty())
            text = sealSecret(*sender_, text, column.name);
    }
    return true;
}

// Within one transaction the vault cannot change; between two, another connection may have
// set, changed or removed it, or rolled back the row that recorded this writer.
bool VaultWriter::refresh() {
    if (connection_.inTransaction() && checkedTransaction_ == connection_.transactionSerial())
        return true;
    const VaultHeaderRead read = readVaultHeader(connection_);
    if (!read.readable)
        return false;
    if (!read.header) {
        vaultPublicKey_.clear();
        sender_.reset();
    } else if (read.header->publicKey != vaultPublicKey_ || !senderStillRecorded()) {
        vaultPublicKey_.clear();
        sender_ = recordVaultSender(connection_, read.header->publicKey);
        if (!sender_)
            return false;
        vaultPublicKey_ = read.header->publicKey;
    }
    checkedTransaction_ = connection_.inTransaction() ? connection_.transactionSerial() : 0;
    return true;
}

bool VaultWriter::senderStillRecorded() {
    return sender_ && connection_.queryId(u"SELECT id FROM vault_sender WHERE id=?"_s,
                                          {QString::number(sender_->id)});
}
