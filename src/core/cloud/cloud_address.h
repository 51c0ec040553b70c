#pragma once

#include <QString>

#include <optional>

class JobStop;

// The cloud service's address as the user chose it in 云端账号配置, kept in the data folder
// (TORVANE_CLOUD_URL, when set, wins over it).
namespace CloudAddress {

inline const QString kFileName = QStringLiteral("cloud-address.txt");

// `address` without the slashes at its end.
QString withoutTrailingSlash(QString address);

// "http://" or "https://", a host, and optionally a port and a path, without a trailing slash;
// nothing when `text` is not such an address.
std::optional<QString> parse(const QString& text);

// The address kept in `dataFolder`; empty when none is kept or it is not an address.
QString saved(const QString& dataFolder);
// Replaces the kept address whole or not at all; false when it could not be written.
bool save(const QString& dataFolder, const QString& address);

// Whether a Torvane cloud service answers at `address`: the action "info" answered with its
// "True" or "False:" form. Empty when it did; else why not, for the user. Blocking.
QString check(const QString& address, const JobStop* stop = nullptr);

} // namespace CloudAddress
