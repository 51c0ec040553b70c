#include "ui/cloud/cloud_sync_actions.h"

#include "core/app_context.h"
#include "core/cloud/cloud_download.h"
#include "core/cloud/cloud_upload.h"
#include "core/support/log_sink.h"
#include "ui/app/prompt.h"
#include "ui/app/server_list_view.h"
#include "ui/cloud/cloud_account_actions.h"
#include "ui/store/vault_gate.h"

#include "core/cloud/cloud_vault.h"
#include "core/store/vault_file.h"
#include "core/store/vault_setup.h"

#include <algorithm>

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Two upload workers side by side, and a download or clearing beside them.
constexpr int kWorkers = 4;

} // namespace

CloudSyncActions::CloudSyncActions(QWidget* window, CloudAccountActions* account,
                                   ServerListView* list, VaultGate* vaultGate)
    : QObject(window), window_(window), account_(account), list_(list), vaultGate_(vaultGate),
      jobs_(kWorkers) {}

CloudSyncActions::~CloudSyncActions() {
    shutDown();
}

void CloudSyncActions::shutDown() {
    jobs_.shutDown();
}

void CloudSyncActions::upload() {
    if (uploadBusy_ || clearBusy_) {
        Prompt::inform(window_, uploadBusy_ ? CloudUpload::kAlreadyRunning
                                            : CloudUpload::kUploadWhileClearing);
        return;
    }
    // The rows asked about are the rows sent: a refill, sort or search from now on changes
    // nothing that goes up.
    QList<ServerRecord> servers = list_->model()->servers();
    // With a master password every secret is stored encrypted, and goes up encrypted too.
    const bool encrypted = std::any_of(servers.begin(), servers.end(), hasSealedSecrets);
    const QString question =
        CloudUpload::confirmText(list_->showsSearchResult(), servers.size(), encrypted);
    if (!Prompt::confirm(window_, question, QMessageBox::Yes | QMessageBox::No))
        return;
    if (account_->account().state() == CloudAccount::State::NotConnected) {
        account_->openWindow(CloudAccount::Origin::Upload);
        return;
    }
    if (encrypted)
        uploadEncrypted(std::move(servers));
    else
        checkAndUpload(std::move(servers), nullptr);
}

void CloudSyncActions::uploadEncrypted(QList<ServerRecord> servers) {
    uploadBusy_ = true;
    const CloudApi::Service service{account_->context().cloudAddress()};
    const CloudApi::Account account = account_->account().account();
    jobs_.run(
        this,
        [service, account, stop = &jobs_.stop()] {
            return CloudVault::readNote(service, account, stop);
        },
        [service, account, servers = std::move(servers)](CloudSyncActions* self,
                                                         const CloudVault::NoteRead& read) {
            self->uploadBusy_ = false;
            if (!read.answered || !read.supported) {
                Prompt::inform(self->window_,
                               read.answered ? CloudUpload::kNoEndToEnd : read.failure);
                Q_EMIT self->uploadFinished();
                return;
            }
            const bool keyed = self->vaultGate_->withCloudKey(
                self, self->window_, service, account, read, true,
                [self, servers](const std::shared_ptr<const CloudKey>& key) {
                    self->vaultGate_->withSecrets(self, self->window_, servers,
                                                  [self, key](const QList<ServerRecord>& clear) {
                                                      if (!self->uploadBusy_ && !self->clearBusy_)
                                                          self->checkAndUpload(clear, key);
                                                  });
                });
            if (!keyed)
                Q_EMIT self->uploadFinished();
        });
}

void CloudSyncActions::checkAndUpload(QList<ServerRecord> servers,
                                      std::shared_ptr<const CloudKey> key) {
    uploadBusy_ = true;
    QPointer<CloudSyncActions> self(this);
    account_->checkConnection(
        [self, servers = std::move(servers), key = std::move(key)](bool connected) mutable {
            if (!self || self->jobs_.stop().isRaised())
                return;
            if (!connected) {
                self->uploadBusy_ = false;
                Prompt::inform(self->window_, CloudUpload::kConnectionFailed);
                Q_EMIT self->uploadFinished();
                return;
            }
            self->startUploadWorkers(std::move(servers), std::move(key));
        });
}

void CloudSyncActions::startUploadWorkers(QList<ServerRecord> servers,
                                          std::shared_ptr<const CloudKey> key) {
    const AppContext* context = &account_->context();
    context->log()->logLine(u"-准备开始上传数据到云端"_s);
    const CloudAccount* account = &account_->account();
    JobStop* stop = &jobs_.stop();
    uploadWorkers_ = 2;
    uploadedGroups_ = {};
    uploadedServers_ = {};
    jobs_.run(
        this,
        [context, account, stop] { return CloudUpload::uploadGroups(*context, *account, *stop); },
        [](CloudSyncActions* self, const CloudUpload::Tally& tally) {
            self->uploadedGroups_ = tally;
            self->onUploadWorkerEnded();
        });
    jobs_.run(
        this,
        [context, account, stop, servers = std::move(servers), key = std::move(key)] {
            return CloudUpload::uploadServers(*context, *account, servers, *stop, key);
        },
        [](CloudSyncActions* self, const CloudUpload::Tally& tally) {
            self->uploadedServers_ = tally;
            self->onUploadWorkerEnded();
        });
}

void CloudSyncActions::onUploadWorkerEnded() {
    if (--uploadWorkers_ > 0)
        return;
    uploadBusy_ = false;
    // Workers ended by a shut-down have not finished the upload.
    if (!jobs_.stop().isRaised())
        account_->context().log()->logLine(
            CloudUpload::finishedLine(uploadedServers_, uploadedGroups_));
    Q_EMIT uploadFinished();
}

void CloudSyncActions::download() {
    if (downloadBusy_) {
        Prompt::inform(window_, kDownloadRunning);
        return;
    }
    if (account_->account().state() == CloudAccount::State::NotConnected) {
        account_->openWindow(CloudAccount::Origin::Download);
        return;
    }
    downloadBusy_ = true;
    prepareDownload();
}

namespace {

// What a download needs to know before it starts.
struct DownloadPlan {
    CloudVault::NoteRead read;
    bool masterPassword = false;
};

} // namespace

void CloudSyncActions::prepareDownload() {
    const CloudApi::Service service{account_->context().cloudAddress()};
    const CloudApi::Account account = account_->account().account();
    jobs_.run(
        this,
        [service, account, path = account_->context().databasePath(), stop = &jobs_.stop()] {
            return DownloadPlan{CloudVault::readNote(service, account, stop),
                                VaultSetup::hasMasterPassword(path).value_or(false)};
        },
        [service, account](CloudSyncActions* self, const DownloadPlan& plan) {
            // A service that does not answer is told by the download itself.
            if (!plan.read.note) {
                self->startDownload(nullptr);
                return;
            }
            if (!plan.masterPassword) {
                Prompt::inform(self->window_, CloudDownload::kNeedsMasterPassword);
                self->endDownload();
                return;
            }
            if (!self->vaultGate_->withCloudKey(self, self->window_, service, account, plan.read,
                                                false,
                                                [self](const std::shared_ptr<const CloudKey>& key) {
                                                    self->startDownload(key);
                                                }))
                self->endDownload();
        });
}

void CloudSyncActions::startDownload(std::shared_ptr<const CloudKey> key) {
    const AppContext* context = &account_->context();
    const CloudAccount* account = &account_->account();
    JobStop* stop = &jobs_.stop();
    // Each committed slice's servers show at once, made into rows on the merging worker; the
    // reload at the end replaces them.
    auto show = BackgroundJobs::progressTo<std::shared_ptr<ListRows>>(
        list_->model(), [](ServerListModel* model, const std::shared_ptr<ListRows>& rows) {
            model->appendRows(std::move(*rows));
        });
    CloudDownload::ServersAdded showServers = [show](const QList<ServerRecord>& servers) {
        show(std::make_shared<ListRows>(
            ServerListModel::rowsOf(servers, QString(), QDateTime::currentDateTime())));
    };
    jobs_.run(
        this,
        [context, account, stop, showServers = std::move(showServers), key = std::move(key)] {
            CloudDownload::downloadGroups(*context, *account, *stop);
            if (!stop->isRaised())
                CloudDownload::downloadServers(*context, *account, *stop, showServers, key);
            return true;
        },
        [](CloudSyncActions* self, bool) { self->endDownload(); });
}

void CloudSyncActions::endDownload() {
    downloadBusy_ = false;
    Q_EMIT downloadFinished();
}

void CloudSyncActions::clear() {
    if (uploadBusy_) {
        Prompt::inform(window_, CloudUpload::kClearWhileUploading);
        return;
    }
    if (!Prompt::confirm(window_, CloudClear::kConfirmText, QMessageBox::Ok | QMessageBox::Cancel))
        return;
    clearBusy_ = true;
    jobs_.run(
        this,
        [context = &account_->context(), account = account_->account().account(),
         stop = &jobs_.stop()] { return CloudClear::clearCloudCopy(*context, account, stop); },
        [](CloudSyncActions* self, bool) {
            self->clearBusy_ = false;
            Q_EMIT self->clearFinished();
        });
}
