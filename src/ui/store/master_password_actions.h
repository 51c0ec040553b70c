#pragma once

class AppContext;
class QPushButton;
class VaultGate;

// The main window's 主密码 button: its menu sets, changes and removes the master password and
// locks the vault. Items that do not apply to the file as it is (change without a master
// password, ...) are disabled.
void installMasterPasswordActions(QPushButton* button, VaultGate* gate, AppContext& context);
