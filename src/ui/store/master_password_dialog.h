#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QThreadPool;
class QLineEdit;
class QPushButton;

// The passwords the user typed: the current master password and the new one (each empty where
// the dialog does not ask for it).
struct MasterPasswords {
    QString current;
    QString next;
};

// Asks for the master password: to open the vault, or to set, change or remove it. The work
// runs on a worker while the dialog shows that it waits and can still be closed; a failure is
// shown in the dialog, which stays open for another try, and success closes it.
class MasterPasswordDialog : public QDialog {
public:
    enum class Mode { Unlock, Set, Change, Remove };

    // Runs on a worker; returns the text to show when it failed, empty when it succeeded.
    using Work = std::function<QString(const MasterPasswords&)>;

    // The work runs on `pool`, the store's thread unless another is given (work that waits on
    // the network must not hold up the store's operations).
    MasterPasswordDialog(Mode mode, const QString& reason, Work work, QWidget* parent,
                         QThreadPool* pool = nullptr);

private:
    void submit();
    void finish(const QString& failure);
    QString typingError() const;

    Mode mode_;
    Work work_;
    QThreadPool* pool_;
    QLineEdit* current_ = nullptr;
    QLineEdit* next_ = nullptr;
    QLineEdit* repeat_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* ok_ = nullptr;
};
