#include "ui/store/export_action.h"

#include "core/store/batch_export.h"
#include "core/store/vault_file.h"
#include "ui/app/prompt.h"
#include "ui/app/server_list_view.h"
#include "ui/store/vault_gate.h"

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kEncryptQuestion = u"已设置主密码。是否用主密码加密导出文件中的服务器密码？\n\n"
                                 u"是：加密导出，导入该文件时需要输入主密码。\n"
                                 u"否：以明文导出，任何拿到该文件的人都能看到所有服务器密码。"_s;

void writeExport(const QString& text, const QString& dataFolder, QWidget* parent) {
    QString error;
    if (BatchExport::writeExportFile(dataFolder, text, &error))
        Prompt::inform(parent, BatchExport::exportedMessage(dataFolder));
    else
        Prompt::inform(parent, u"导出失败：%1"_s.arg(error), Prompt::kDefaultCaption,
                       QMessageBox::Warning);
}

} // namespace

void exportServerList(ServerListView* list, VaultGate* vaultGate, const QString& dataFolder,
                      QWidget* parent) {
    const QList<ServerRecord> servers = list->model()->servers();
    std::shared_ptr<const CloudVault::Keying> keying;
    if (std::any_of(servers.begin(), servers.end(), hasSealedSecrets)) {
        const auto answer =
            Prompt::show(parent, {kEncryptQuestion, Prompt::kDefaultCaption, QMessageBox::Question,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel});
        if (answer == QMessageBox::Yes) {
            keying = vaultGate->askExportKey(parent);
            if (!keying)
                return;
        } else if (answer != QMessageBox::No) {
            return;
        }
    }
    vaultGate->withSecrets(
        parent, parent, servers, [keying, dataFolder, parent](const auto& clear) {
            const QString text =
                keying ? BatchExport::exportText(clear, keying->key.get(), keying->note)
                       : BatchExport::exportText(clear);
            writeExport(text, dataFolder, parent);
        });
}
