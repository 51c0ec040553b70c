#include "core/cloud/cloud_address.h"

#include "core/cloud/cloud_account.h"
#include "core/cloud/cloud_actions.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace CloudAddress {

QString withoutTrailingSlash(QString address) {
    while (address.endsWith(u'/'))
        address.chop(1);
    return address;
}

std::optional<QString> parse(const QString& text) {
    const QString address = withoutTrailingSlash(text.trimmed());
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return std::nullopt;
    return address;
}

QString saved(const QString& dataFolder) {
    QFile file(QDir(dataFolder).filePath(kFileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(QString::fromUtf8(file.read(4096))).value_or(QString());
}

bool save(const QString& dataFolder, const QString& address) {
    QSaveFile file(QDir(dataFolder).filePath(kFileName));
    return file.open(QIODevice::WriteOnly) && file.write(address.toUtf8() + '\n') >= 0 &&
           file.commit();
}

QString check(const QString& address, const JobStop* stop) {
    const CloudApi::Reply reply = CloudApi::checkAccount({address}, {}, stop);
    if (reply.answered() && (reply.text.startsWith(u"True"_s) || reply.text.startsWith(u"False"_s)))
        return {};
    if (reply.answered())
        return u"该地址没有 Torvane 云端服务在应答"_s;
    return u"无法连接该地址：%1"_s.arg(CloudAccount::replyForLog(reply));
}

} // namespace CloudAddress
