#include "ui/store/export_action.h"

#include "core/store/batch_export.h"
#include "core/store/vault_file.h"
#include "ui/app/prompt.h"
#include "ui/app/server_list_view.h"
#include "ui/store/vault_gate.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kClearExportQuestion =
    u"已设置主密码，但导出的文件会以明文保存所有服务器密码，任何拿到该文件的人都能看到它们。"
    u"确定要导出吗？"_s;

void writeExport(const QList<ServerRecord>& servers, const QString& dataFolder, QWidget* parent) {
    QString error;
    if (BatchExport::writeExportFile(dataFolder, BatchExport::exportText(servers), &error))
        Prompt::inform(parent, BatchExport::exportedMessage(dataFolder));
    else
        Prompt::inform(parent, u"导出失败：%1"_s.arg(error), Prompt::kDefaultCaption,
                       QMessageBox::Warning);
}

} // namespace

void exportServerList(ServerListView* list, VaultGate* vaultGate, const QString& dataFolder,
                      QWidget* parent) {
    const QList<ServerRecord> servers = list->model()->servers();
    if (std::any_of(servers.begin(), servers.end(), hasSealedSecrets) &&
        !Prompt::confirm(parent, kClearExportQuestion, QMessageBox::Yes | QMessageBox::No))
        return;
    vaultGate->withSecrets(parent, parent, servers, [dataFolder, parent](const auto& clear) {
        writeExport(clear, dataFolder, parent);
    });
}
