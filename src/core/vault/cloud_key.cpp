#include "core/vault/cloud_key.h"

#include <QStringList>

#include <sodium.h>

namespace {

constexpr QByteArrayView kCheckContext("torvane cloud key check");

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> fromBase64(QStringView text) {
    auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

QByteArrayView contextOf(QLatin1StringView field) {
    return {field.data(), field.size()};
}

} // namespace

QString CloudKeyNote::text() const {
    return QStringLiteral("v1:%1:%2:%3:%4")
        .arg(base64(kdf.salt))
        .arg(kdf.operations)
        .arg(kdf.memoryBytes)
        .arg(base64(check));
}

std::optional<CloudKeyNote> CloudKeyNote::parse(const QString& text) {
    const QStringList parts = text.split(u':');
    if (parts.size() != 5 || parts[0] != u"v1")
        return std::nullopt;
    CloudKeyNote note;
    bool opsOk = false;
    bool memOk = false;
    const auto salt = fromBase64(parts[1]);
    const auto check = fromBase64(parts[4]);
    note.kdf.operations = parts[2].toULongLong(&opsOk);
    note.kdf.memoryBytes = parts[3].toULongLong(&memOk);
    if (!salt || !check || !opsOk || !memOk)
        return std::nullopt;
    note.kdf.salt = *salt;
    note.check = *check;
    if (!VaultCrypto::isAcceptable(note.kdf))
        return std::nullopt;
    return note;
}

std::optional<CloudKey> CloudKey::derive(const QString& password,
                                         const VaultCrypto::KdfParams& kdf) {
    auto key = VaultCrypto::deriveKey(password, kdf);
    if (!key)
        return std::nullopt;
    return CloudKey(std::move(*key));
}

QByteArray CloudKey::check() const {
    QByteArray check(16, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(check.data()), std::size_t(check.size()),
                       reinterpret_cast<const unsigned char*>(kCheckContext.data()),
                       std::size_t(kCheckContext.size()), key_.data(),
                       VaultCrypto::SecretKey::kSize);
    return check;
}

QString CloudKey::seal(const QString& clear, QLatin1StringView field) const {
    return kPrefix + base64(VaultCrypto::seal(key_, clear.toUtf8(), contextOf(field)));
}

std::optional<QString> CloudKey::open(const QString& value, QLatin1StringView field) const {
    if (!isSealed(value))
        return std::nullopt;
    const auto box = fromBase64(QStringView(value).sliced(kPrefix.size()));
    const auto plain = box ? VaultCrypto::open(key_, *box, contextOf(field)) : std::nullopt;
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}
