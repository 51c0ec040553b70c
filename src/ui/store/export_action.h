#pragma once

class QString;
class QWidget;
class ServerListView;
class VaultGate;

// "批量导出": every listed row, in the list's order and filter, into 导出记录.txt in
// `dataFolder`. With a master password the user chooses: the passwords encrypted with a key of
// the master password (an import asks for it), or in clear; they come from `vaultGate`.
void exportServerList(ServerListView* list, VaultGate* vaultGate, const QString& dataFolder,
                      QWidget* parent);
