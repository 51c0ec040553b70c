#include "core/store/vault_setup.h"

#include "core/store/local_store.h"
#include "core/store/store_connection.h"
#include "core/store/vault_file.h"

using namespace Qt::StringLiterals;

namespace VaultSetup {

namespace {

const QString kCreateTables =
    u"CREATE TABLE IF NOT EXISTS vault (id INTEGER PRIMARY KEY CHECK (id = 1), "
    u"version INTEGER NOT NULL, kdf_salt TEXT NOT NULL, kdf_ops INTEGER NOT NULL, "
    u"kdf_mem INTEGER NOT NULL, public_key TEXT NOT NULL, secret_key TEXT NOT NULL);"
    u"CREATE TABLE IF NOT EXISTS vault_sender (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    u"public_key TEXT NOT NULL)"_s;

QString base64(QByteArrayView bytes) {
    return QString::fromLatin1(bytes.toByteArray().toBase64());
}

// The new vault's row; its writer, recorded, seals the rewritten secrets.
std::optional<VaultSenderKey> writeNewVault(StoreConnection& connection, const QString& password,
                                            const Cost& cost) {
    const VaultCrypto::KdfParams kdf = VaultCrypto::newKdfParams(cost.operations, cost.memoryBytes);
    const auto masterKey = VaultCrypto::deriveKey(password, kdf);
    VaultCrypto::KeyPair pair = VaultCrypto::newKeyPair();
    if (!masterKey || !pair.secretKey.isValid() || !connection.execute(kCreateTables))
        return std::nullopt;
    const QByteArray sealedKey =
        VaultCrypto::seal(*masterKey, pair.secretKey.view(), kVaultSecretKeyContext);
    if (!connection.execute(
            u"INSERT OR REPLACE INTO vault (id, version, kdf_salt, kdf_ops, kdf_mem, public_key, "
            u"secret_key) VALUES (1, 1, ?, ?, ?, ?, ?)"_s,
            {base64(kdf.salt), QString::number(kdf.operations), QString::number(kdf.memoryBytes),
             base64(pair.publicKey), base64(sealedKey)}))
        return std::nullopt;
    return recordVaultSender(connection, pair.publicKey);
}

struct Rewrite {
    std::optional<VaultReader> reader;    // opens the secrets as they are stored; none: in clear
    std::optional<VaultSenderKey> writer; // seals them anew; none: they are stored in clear
};

// Every server's secrets, opened with the old vault and sealed by the new one (or left in clear).
// Empty values stay as they are. Counts the secrets that could not be opened.
bool rewriteSecrets(StoreConnection& connection, Rewrite& rewrite, int& unopenable) {
    const auto rows =
        connection.query(u"SELECT id, server_pass, baota_pass, baota_apikey FROM server_data"_s);
    if (!rows)
        return false;
    for (const QStringList& row : rows->rows) {
        StoreConnection::ColumnValues values;
        for (qsizetype c = 0; c < qsizetype(kSecretColumns.size()); ++c) {
            const QString& stored = row.value(c + 1);
            if (stored.isEmpty())
                continue;
            const QLatin1StringView column = kSecretColumns[std::size_t(c)].name;
            const auto clear =
                rewrite.reader ? rewrite.reader->reveal(connection, stored, column) : stored;
            if (!clear) {
                ++unopenable;
                continue;
            }
            values << qMakePair(QString(column), rewrite.writer
                                                     ? sealSecret(*rewrite.writer, *clear, column)
                                                     : *clear);
        }
        if (unopenable == 0 &&
            !connection.updateColumns(u"server_data"_s, row.value(0).toLongLong(), values))
            return false;
    }
    return true;
}

// Runs one change of the vault in a write transaction with secure delete on.
template <typename Change> Outcome inTransaction(const QString& path, Change change) {
    StoreConnection connection;
    if (!connection.open(path) || !connection.execute(u"PRAGMA secure_delete=ON"_s))
        return {Status::Failed, connection.lastError()};
    StoreTransaction transaction(connection);
    if (!transaction.isActive()) {
        const QString reason = transaction.failure();
        return {isBusyFailure(reason) ? Status::Busy : Status::Failed, reason};
    }
    Outcome outcome = change(connection);
    if (outcome.status == Status::Done && !transaction.commit())
        return {Status::Failed, transaction.failure()};
    return outcome;
}

Outcome failed(const StoreConnection& connection) {
    return {Status::Failed, connection.lastError()};
}

// Opens the current vault for a change or removal.
std::optional<VaultReader> openCurrent(StoreConnection& connection, const QString& current,
                                       Outcome& outcome) {
    auto opening = VaultReader::open(connection, current);
    switch (opening.status) {
    case VaultReader::Status::Opened:
        return std::move(opening.reader);
    case VaultReader::Status::WrongPassword:
        outcome = {Status::WrongPassword, {}};
        break;
    case VaultReader::Status::NoVault:
        outcome = {Status::NoVault, {}};
        break;
    case VaultReader::Status::Unreadable:
        outcome = failed(connection);
        break;
    }
    return std::nullopt;
}

Outcome finishRewrite(StoreConnection& connection, Rewrite& rewrite) {
    int unopenable = 0;
    if (!rewriteSecrets(connection, rewrite, unopenable))
        return failed(connection);
    if (unopenable > 0)
        return {Status::Unopenable, QString::number(unopenable)};
    const bool cleaned = rewrite.writer
                             ? connection.execute(u"DELETE FROM vault_sender WHERE id<>?"_s,
                                                  {QString::number(rewrite.writer->id)})
                             : connection.execute(u"DROP TABLE vault; DROP TABLE vault_sender"_s);
    return cleaned ? Outcome{Status::Done, {}} : failed(connection);
}

} // namespace

Outcome setMasterPassword(const QString& path, const QString& password, Cost cost) {
    Outcome outcome = inTransaction(path, [&](StoreConnection& connection) -> Outcome {
        const VaultHeaderRead read = readVaultHeader(connection);
        if (!read.readable)
            return failed(connection);
        if (read.header)
            return {Status::AlreadySet, {}};
        Rewrite rewrite{std::nullopt, writeNewVault(connection, password, cost)};
        if (!rewrite.writer)
            return failed(connection);
        return finishRewrite(connection, rewrite);
    });
    // The clear secrets' old pages are free now; compacting drops them from the file. The
    // vault is set either way, so a file another connection keeps busy stays as it is.
    if (outcome.status == Status::Done) {
        StoreConnection connection;
        if (connection.open(path))
            static_cast<void>(connection.execute(u"VACUUM"_s));
    }
    return outcome;
}

Outcome changeMasterPassword(const QString& path, const QString& current, const QString& next,
                             Cost cost) {
    return inTransaction(path, [&](StoreConnection& connection) -> Outcome {
        Outcome outcome;
        Rewrite rewrite{openCurrent(connection, current, outcome), std::nullopt};
        if (!rewrite.reader)
            return outcome;
        // The old writers' keys are read before the new vault replaces their rows.
        rewrite.writer = writeNewVault(connection, next, cost);
        if (!rewrite.writer)
            return failed(connection);
        return finishRewrite(connection, rewrite);
    });
}

Outcome removeMasterPassword(const QString& path, const QString& current) {
    return inTransaction(path, [&](StoreConnection& connection) -> Outcome {
        Outcome outcome;
        Rewrite rewrite{openCurrent(connection, current, outcome), std::nullopt};
        if (!rewrite.reader)
            return outcome;
        return finishRewrite(connection, rewrite);
    });
}

std::optional<bool> hasMasterPassword(const QString& path) {
    StoreConnection connection;
    if (!connection.open(path))
        return std::nullopt;
    const VaultHeaderRead read = readVaultHeader(connection);
    if (!read.readable)
        return std::nullopt;
    return read.header.has_value();
}

} // namespace VaultSetup
