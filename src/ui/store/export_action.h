#pragma once

class QString;
class QWidget;
class ServerListView;
class VaultGate;

// "批量导出": every listed row, in the list's order and filter, into 导出记录.txt in
// `dataFolder`. The file holds the passwords in clear: with a master password the user is asked
// first, and the passwords come from `vaultGate`.
void exportServerList(ServerListView* list, VaultGate* vaultGate, const QString& dataFolder,
                      QWidget* parent);
