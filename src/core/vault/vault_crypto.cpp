#include "core/vault/vault_crypto.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <utility>

namespace VaultCrypto {

namespace {

static_assert(kNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

const unsigned char* bytes(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

unsigned char* bytes(QByteArray& array) {
    return reinterpret_cast<unsigned char*>(array.data());
}

} // namespace

bool initialise() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

SecretKey::SecretKey() : bytes_(static_cast<unsigned char*>(sodium_malloc(kSize))) {}

SecretKey::~SecretKey() {
    sodium_free(bytes_);
}

SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)) {}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
    if (this != &other) {
        sodium_free(bytes_);
        bytes_ = std::exchange(other.bytes_, nullptr);
    }
    return *this;
}

QByteArrayView SecretKey::view() const {
    return {reinterpret_cast<const char*>(bytes_), bytes_ ? qsizetype(kSize) : 0};
}

KdfParams newKdfParams(quint64 operations, quint64 memoryBytes) {
    initialise();
    KdfParams params;
    params.salt.resize(crypto_pwhash_SALTBYTES);
    randombytes_buf(params.salt.data(), std::size_t(params.salt.size()));
    params.operations = operations;
    params.memoryBytes = memoryBytes;
    return params;
}

bool isAcceptable(const KdfParams& params) {
    return params.salt.size() == crypto_pwhash_SALTBYTES &&
           params.operations >= crypto_pwhash_OPSLIMIT_MIN && params.operations <= 64 &&
           params.memoryBytes >= crypto_pwhash_MEMLIMIT_MIN && params.memoryBytes <= (4ull << 30);
}

std::optional<SecretKey> deriveKey(const QString& password, const KdfParams& params) {
    if (!initialise() || !isAcceptable(params))
        return std::nullopt;
    SecretKey key;
    QByteArray utf8 = password.toUtf8();
    const int failed =
        key.isValid()
            ? crypto_pwhash(key.data(), SecretKey::kSize, utf8.constData(),
                            std::size_t(utf8.size()), bytes(params.salt), params.operations,
                            std::size_t(params.memoryBytes), crypto_pwhash_ALG_ARGON2ID13)
            : -1;
    sodium_memzero(utf8.data(), std::size_t(utf8.size()));
    if (failed != 0)
        return std::nullopt;
    return key;
}

KeyPair newKeyPair() {
    initialise();
    KeyPair pair;
    pair.publicKey.resize(crypto_box_PUBLICKEYBYTES);
    if (pair.secretKey.isValid())
        crypto_box_keypair(bytes(pair.publicKey), pair.secretKey.data());
    return pair;
}

QByteArray publicKeyOf(const SecretKey& secretKey) {
    QByteArray publicKey(crypto_scalarmult_BYTES, '\0');
    if (crypto_scalarmult_base(bytes(publicKey), secretKey.data()) != 0)
        return {};
    return publicKey;
}

std::optional<SecretKey> sharedKey(const SecretKey& ownSecret, QByteArrayView peerPublic,
                                   QByteArrayView senderPublic, QByteArrayView vaultPublic) {
    if (!initialise() || !ownSecret.isValid() || peerPublic.size() != crypto_scalarmult_BYTES)
        return std::nullopt;
    SecretKey agreed;
    SecretKey key;
    if (!agreed.isValid() || !key.isValid() ||
        crypto_scalarmult(agreed.data(), ownSecret.data(), bytes(peerPublic)) != 0)
        return std::nullopt;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, SecretKey::kSize);
    crypto_generichash_update(&state, agreed.data(), SecretKey::kSize);
    crypto_generichash_update(&state, bytes(senderPublic), std::size_t(senderPublic.size()));
    crypto_generichash_update(&state, bytes(vaultPublic), std::size_t(vaultPublic.size()));
    crypto_generichash_final(&state, key.data(), SecretKey::kSize);
    sodium_memzero(&state, sizeof state);
    return key;
}

namespace {

// Seals into a box whose first kNonceSize bytes already hold the nonce.
QByteArray sealWithNonce(const SecretKey& key, QByteArray box, QByteArrayView plain,
                         QByteArrayView context) {
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        bytes(box) + kNonceSize, &length, bytes(plain), std::size_t(plain.size()), bytes(context),
        std::size_t(context.size()), nullptr, bytes(box), key.data());
    return box;
}

QByteArray emptyBox(QByteArrayView plain) {
    return QByteArray(qsizetype(kNonceSize + std::size_t(plain.size()) + kTagSize), '\0');
}

} // namespace

NonceSequence::NonceSequence() = default;

const unsigned char* NonceSequence::next() {
    if (started_)
        sodium_increment(nonce_.data(), nonce_.size());
    else
        randombytes_buf(nonce_.data(), nonce_.size());
    started_ = true;
    return nonce_.data();
}

QByteArray seal(const SecretKey& key, QByteArrayView plain, QByteArrayView context) {
    QByteArray box = emptyBox(plain);
    randombytes_buf(box.data(), kNonceSize);
    return sealWithNonce(key, std::move(box), plain, context);
}

QByteArray seal(const SecretKey& key, NonceSequence& nonces, QByteArrayView plain,
                QByteArrayView context) {
    QByteArray box = emptyBox(plain);
    std::memcpy(box.data(), nonces.next(), kNonceSize);
    return sealWithNonce(key, std::move(box), plain, context);
}

namespace {

// Opens `box` into `out`, which must have room for its plain bytes.
bool openInto(const SecretKey& key, QByteArrayView box, QByteArrayView context,
              unsigned char* out) {
    if (!key.isValid() || std::size_t(box.size()) < kNonceSize + kTagSize)
        return false;
    unsigned long long length = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(
               out, &length, nullptr, bytes(box) + kNonceSize, std::size_t(box.size()) - kNonceSize,
               bytes(context), std::size_t(context.size()), bytes(box), key.data()) == 0;
}

} // namespace

std::optional<QByteArray> open(const SecretKey& key, QByteArrayView box, QByteArrayView context) {
    if (std::size_t(box.size()) < kNonceSize + kTagSize)
        return std::nullopt;
    QByteArray plain(box.size() - qsizetype(kNonceSize + kTagSize), '\0');
    if (!openInto(key, box, context, bytes(plain)))
        return std::nullopt;
    return plain;
}

std::optional<SecretKey> openKey(const SecretKey& key, QByteArrayView box, QByteArrayView context) {
    SecretKey opened;
    if (!opened.isValid() || std::size_t(box.size()) != kNonceSize + SecretKey::kSize + kTagSize ||
        !openInto(key, box, context, opened.data()))
        return std::nullopt;
    return opened;
}

} // namespace VaultCrypto
