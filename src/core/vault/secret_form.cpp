#include "core/vault/secret_form.h"

namespace SecretForm {

QString format(qint64 sender, const QByteArray& box) {
    return kPrefix + QString::number(sender) + u':' + QString::fromLatin1(box.toBase64());
}

std::optional<Sealed> parse(const QString& stored) {
    if (!isSealed(stored))
        return std::nullopt;
    const qsizetype colon = stored.indexOf(u':', kPrefix.size());
    if (colon < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 sender =
        QStringView(stored).sliced(kPrefix.size(), colon - kPrefix.size()).toLongLong(&ok);
    if (!ok || sender <= 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(stored.sliced(colon + 1).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return Sealed{sender, std::move(*decoded)};
}

} // namespace SecretForm
