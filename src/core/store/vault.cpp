#include "core/store/vault.h"

#include "core/store/store_connection.h"

#include <QMutexLocker>

#include <algorithm>

Vault::Unlocking Vault::unlock(const QString& path, const QString& password) {
    if (const int wait = secondsUntilNextTry(); wait > 0)
        return {Status::TooSoon, wait};
    StoreConnection connection;
    if (!connection.open(path))
        return {};
    auto opening = VaultReader::open(connection, password);
    QMutexLocker locker(&mutex_);
    switch (opening.status) {
    case VaultReader::Status::Opened:
        reader_ = std::move(opening.reader);
        failures_ = 0;
        return {Status::Opened, 0};
    case VaultReader::Status::WrongPassword:
        ++failures_;
        lastFailure_.start();
        return {Status::WrongPassword, 0};
    case VaultReader::Status::NoVault:
        return {Status::NoVault, 0};
    case VaultReader::Status::Unreadable:
        break;
    }
    return {};
}

void Vault::lock() {
    QMutexLocker locker(&mutex_);
    reader_.reset();
    cloudKey_.reset();
}

void Vault::keepCloudKey(const QString& account, const QString& note,
                         std::shared_ptr<const CloudKey> key) {
    QMutexLocker locker(&mutex_);
    if (reader_)
        cloudKey_ = KeptCloudKey{account, note, std::move(key)};
}

std::shared_ptr<const CloudKey> Vault::cloudKey(const QString& account, const QString& note) const {
    QMutexLocker locker(&mutex_);
    if (!cloudKey_ || cloudKey_->account != account || cloudKey_->note != note)
        return nullptr;
    return cloudKey_->key;
}

bool Vault::isUnlocked() const {
    QMutexLocker locker(&mutex_);
    return reader_.has_value();
}

int Vault::secondsUntilNextTry() const {
    QMutexLocker locker(&mutex_);
    if (failures_ < kFreeTries)
        return 0;
    const int doublings = std::min(failures_ - kFreeTries + 1, 9);
    const qint64 waitMs = std::min<qint64>(qint64(1000) << doublings, kLongestWaitSeconds * 1000);
    const qint64 left = waitMs - lastFailure_.elapsed();
    return left > 0 ? int((left + 999) / 1000) : 0;
}

std::optional<QList<ServerRecord>> Vault::reveal(const QString& path,
                                                 const QList<ServerRecord>& stored) {
    if (std::none_of(stored.begin(), stored.end(), hasSealedSecrets))
        return stored;
    QMutexLocker locker(&mutex_);
    StoreConnection connection;
    if (!reader_ || !connection.open(path))
        return std::nullopt;
    QList<ServerRecord> clear;
    clear.reserve(stored.size());
    for (const ServerRecord& server : stored) {
        auto opened = reader_->reveal(connection, server);
        if (!opened)
            return std::nullopt;
        clear << std::move(*opened);
    }
    return clear;
}
