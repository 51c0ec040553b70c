#include "core/cloud/cloud_vault.h"

#include "core/cloud/cloud_account.h"
#include "core/cloud/cloud_actions.h"

using namespace Qt::StringLiterals;

namespace CloudVault {

NoteRead readNote(const CloudApi::Service& service, const CloudApi::Account& account,
                  const JobStop* stop) {
    const CloudApi::Reply reply = CloudApi::cloudKeyNote(service, account, stop);
    NoteRead read;
    read.answered = reply.answered();
    if (!read.answered) {
        read.failure = u"无法读取云端的主密码信息："_s + CloudAccount::replyForLog(reply);
        return read;
    }
    static const QString kAnswer = u"True:"_s;
    read.supported = reply.text.startsWith(kAnswer);
    const QString text = reply.text.sliced(read.supported ? kAnswer.size() : 0).trimmed();
    if (!read.supported || text.isEmpty())
        return read;
    read.note = CloudKeyNote::parse(text);
    if (!read.note) {
        read.answered = false;
        read.failure = u"云端的主密码信息已损坏"_s;
    }
    return read;
}

Keying keyFromNote(const QString& password, const CloudKeyNote& note) {
    Keying keying;
    auto key = CloudKey::derive(password, note.kdf);
    if (!key) {
        keying.failure = u"无法由主密码生成密钥"_s;
        return keying;
    }
    if (key->check() != note.check) {
        keying.status = Status::OtherPassword;
        keying.failure = kOtherPassword;
        return keying;
    }
    keying.status = Status::Ready;
    keying.key = std::make_shared<const CloudKey>(std::move(*key));
    keying.note = note.text();
    return keying;
}

Keying newKey(const QString& password) {
    Keying keying;
    CloudKeyNote note;
    note.kdf = VaultCrypto::newKdfParams(VaultCrypto::kDefaultOperations,
                                         VaultCrypto::kDefaultMemoryBytes);
    auto key = CloudKey::derive(password, note.kdf);
    if (!key) {
        keying.failure = u"无法由主密码生成密钥"_s;
        return keying;
    }
    note.check = key->check();
    keying.status = Status::Ready;
    keying.key = std::make_shared<const CloudKey>(std::move(*key));
    keying.note = note.text();
    return keying;
}

Keying keyFor(const CloudApi::Service& service, const CloudApi::Account& account,
              const QString& password, const NoteRead& read, bool create, const JobStop* stop) {
    if (read.note)
        return keyFromNote(password, *read.note);
    if (!create)
        return {Status::Failed, nullptr, {}, u"云端没有主密码信息"_s};
    Keying keying = newKey(password);
    if (keying.status != Status::Ready)
        return keying;
    const CloudApi::Reply put = CloudApi::putCloudKeyNote(service, account, keying.note, stop);
    if (CloudApi::succeeded(put))
        return keying;
    // Another machine kept its note first: the key must be that one's.
    const NoteRead again = readNote(service, account, stop);
    if (again.note)
        return keyFromNote(password, *again.note);
    return {Status::Failed,
            nullptr,
            {},
            u"无法在云端保存主密码信息："_s + CloudAccount::replyForLog(put)};
}

} // namespace CloudVault
