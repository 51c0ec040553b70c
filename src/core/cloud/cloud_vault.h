#pragma once

#include "core/cloud/cloud_api.h"
#include "core/vault/cloud_key.h"

#include <QString>

#include <memory>
#include <optional>

class JobStop;

// The cloud side of the master password: the note the account keeps on our own service, and
// the key the secrets travel under, which only a machine with the same master password has.
namespace CloudVault {

// What the account keeps about its master password.
struct NoteRead {
    // The service answered the request: with a note, with none, or as one that does not know
    // notes (a service other than ours), which then gets the secrets sealed as before.
    bool answered = false;
    bool supported = false;
    std::optional<CloudKeyNote> note;
    // Why it could not be read, for the user.
    QString failure;
};
NoteRead readNote(const CloudApi::Service& service, const CloudApi::Account& account,
                  const JobStop* stop = nullptr);

enum class Status { Ready, OtherPassword, Failed };

struct Keying {
    Status status = Status::Failed;
    std::shared_ptr<const CloudKey> key;
    // The note the key belongs to (CloudKeyNote::text()).
    QString note;
    // Why there is no key, for the user.
    QString failure;
};

// The key of `password` under `note`, checked against it (an account's note, or the header of an
// encrypted export).
Keying keyFromNote(const QString& password, const CloudKeyNote& note);
// A key of `password` under a new note (a fresh salt at the program's cost).
Keying newKey(const QString& password);

// The key of `password` under the account's note, checked against it. Without a note and with
// `create`, a new note is made and kept in the account (upload); a note kept meanwhile by
// another machine is then read and used instead.
Keying keyFor(const CloudApi::Service& service, const CloudApi::Account& account,
              const QString& password, const NoteRead& read, bool create,
              const JobStop* stop = nullptr);

inline const QString kOtherPassword = QStringLiteral(
    "主密码与加密云端数据时使用的主密码不一致，未上传或下载任何内容。请输入那台电脑上的主密码；"
    "如要改用新的主密码，请先清空云端");

} // namespace CloudVault
