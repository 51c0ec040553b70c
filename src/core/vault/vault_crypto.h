#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>

// The vault's building blocks, all from libsodium: a key derived from the master password with
// Argon2id, X25519 key pairs, and XChaCha20-Poly1305 boxes with a random or counted nonce. Keys
// live in guarded memory that is locked into RAM and wiped when the key goes.
namespace VaultCrypto {

// True once libsodium is ready; every other function needs it.
bool initialise();

// A 32-byte key in sodium_malloc memory, wiped and freed with the object.
class SecretKey {
public:
    static constexpr std::size_t kSize = 32;

    SecretKey();
    ~SecretKey();
    SecretKey(SecretKey&& other) noexcept;
    SecretKey& operator=(SecretKey&& other) noexcept;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;

    // False when guarded memory could not be had.
    bool isValid() const { return bytes_ != nullptr; }
    unsigned char* data() { return bytes_; }
    const unsigned char* data() const { return bytes_; }
    QByteArrayView view() const;

private:
    unsigned char* bytes_ = nullptr;
};

// How hard the master key is to derive; kept in the file beside the salt.
struct KdfParams {
    QByteArray salt; // 16 bytes
    quint64 operations = 0;
    quint64 memoryBytes = 0;
};

// A fresh salt with the given cost (the program's default: about half a second here).
KdfParams newKdfParams(quint64 operations, quint64 memoryBytes);
inline constexpr quint64 kDefaultOperations = 3;
inline constexpr quint64 kDefaultMemoryBytes = 192ull << 20;
// True when libsodium accepts these parameters (a damaged file may hold others).
bool isAcceptable(const KdfParams& params);

// The key Argon2id derives from `password` (its UTF-8 bytes); nothing when it fails (out of
// memory, unacceptable parameters).
std::optional<SecretKey> deriveKey(const QString& password, const KdfParams& params);

struct KeyPair {
    QByteArray publicKey;
    SecretKey secretKey;
};
KeyPair newKeyPair();
// The public key of a secret key.
QByteArray publicKeyOf(const SecretKey& secretKey);

// The key a sender and the vault share: the X25519 agreement of one side's secret key with the
// other's public key, hashed with both public keys so that it names the pair.
std::optional<SecretKey> sharedKey(const SecretKey& ownSecret, QByteArrayView peerPublic,
                                   QByteArrayView senderPublic, QByteArrayView vaultPublic);

inline constexpr std::size_t kNonceSize = 24;

// The nonces of one key that seals many boxes: a random start, then counted up, so that a long
// batch asks the system for randomness once rather than once a box (a system call that costs
// more than the box). Unique as long as the key is used with this sequence only: give each key
// its own, and never carry one into another process.
class NonceSequence {
public:
    NonceSequence();
    // The next nonce, kNonceSize bytes.
    const unsigned char* next();

private:
    std::array<unsigned char, kNonceSize> nonce_{};
    bool started_ = false;
};

// nonce | ciphertext | tag, bound to `context` (which must be the same to open it), with a
// random nonce.
QByteArray seal(const SecretKey& key, QByteArrayView plain, QByteArrayView context);
// The same with the next nonce of `nonces`, which belong to `key` alone.
QByteArray seal(const SecretKey& key, NonceSequence& nonces, QByteArrayView plain,
                QByteArrayView context);
// The plain bytes, or nothing when the box is damaged or the key or context is another.
std::optional<QByteArray> open(const SecretKey& key, QByteArrayView box, QByteArrayView context);
// A secret key kept in a box, opened into guarded memory.
std::optional<SecretKey> openKey(const SecretKey& key, QByteArrayView box, QByteArrayView context);

} // namespace VaultCrypto
