#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// How a secret the vault encrypted is written in its text column: "tv1:", the number of the
// writer (a row of vault_sender) whose key sealed it, ":" and the box in base64. The same text
// on every system. A stored value without the prefix is the secret itself.
namespace SecretForm {

inline const QString kPrefix = QStringLiteral("tv1:");

struct Sealed {
    qint64 sender = 0;
    QByteArray box;
};

inline bool isSealed(const QString& stored) {
    return stored.startsWith(kPrefix);
}

QString format(qint64 sender, const QByteArray& box);
// Nothing when `stored` is not in the sealed form or is damaged.
std::optional<Sealed> parse(const QString& stored);

} // namespace SecretForm
