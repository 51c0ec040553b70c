#pragma once

// Servers with random secrets for the vault's tests, and what a store file holds of them.

#include "core/store/local_store.h"
#include "core/store/store_connection.h"

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace VaultRecords {

inline QString randomSecret() {
    static const QString letters =
        QStringLiteral("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString text;
    for (int i = 0; i < 16; ++i)
        text += letters.at(QRandomGenerator::global()->bounded(int(letters.size())));
    return text;
}

// Server `n` of a list, at an address of its own in 10.`net`.0.0/16, with a password, panel
// password and panel API key of its own.
inline ServerRecord server(int n, int net = 0) {
    ServerRecord s;
    s.ip = QStringLiteral("10.%1.%2.%3").arg(net).arg(n / 250).arg(n % 250 + 1);
    s.port = QStringLiteral("22");
    s.user = QStringLiteral("root");
    s.password = randomSecret();
    s.sort = QStringLiteral("0");
    s.group = QStringLiteral("默认分组");
    s.name = QStringLiteral("服务器%1").arg(n);
    s.system = QStringLiteral("linux");
    s.panelUrl = QStringLiteral("https://10.%1.0.1:8888/x").arg(net);
    s.panelUser = QStringLiteral("admin");
    s.panelPassword = randomSecret();
    s.panelKey = randomSecret();
    return s;
}

// Every server of the file at `path` as stored, in id order.
inline QList<ServerRecord> readAll(const QString& path) {
    LocalStore store;
    QList<ServerRecord> servers;
    if (store.open(path))
        static_cast<void>(forEachServerRecord(
            store.connection(), QStringLiteral("SELECT * FROM server_data ORDER BY id"), {},
            [&](ServerRecord&& s) { servers << s; }));
    return servers;
}

inline QStringList secretsOf(const QList<ServerRecord>& servers) {
    QStringList secrets;
    for (const ServerRecord& s : servers)
        secrets << s.password << s.panelPassword << s.panelKey;
    return secrets;
}

} // namespace VaultRecords
