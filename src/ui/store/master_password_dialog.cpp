#include "ui/store/master_password_dialog.h"

#include "core/store/store_queue.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QString titleOf(MasterPasswordDialog::Mode mode) {
    switch (mode) {
    case MasterPasswordDialog::Mode::Unlock:
        return u"输入主密码"_s;
    case MasterPasswordDialog::Mode::Set:
        return u"设置主密码"_s;
    case MasterPasswordDialog::Mode::Change:
        return u"修改主密码"_s;
    case MasterPasswordDialog::Mode::Remove:
        return u"删除主密码"_s;
    }
    return {};
}

QLineEdit* passwordEdit(const QString& objectName, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumWidth(240);
    return edit;
}

} // namespace

MasterPasswordDialog::MasterPasswordDialog(Mode mode, const QString& reason, Work work,
                                           QWidget* parent, QThreadPool* pool)
    : QDialog(parent), mode_(mode), work_(std::move(work)),
      pool_(pool ? pool : &StoreQueue::pool()) {
    setObjectName(u"主密码窗口"_s);
    setWindowTitle(titleOf(mode));
    setWindowModality(Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    auto* explanation = new QLabel(reason, this);
    explanation->setObjectName(u"主密码说明标签"_s);
    explanation->setWordWrap(true);
    explanation->setMinimumWidth(360);
    layout->addWidget(explanation);

    auto* form = new QFormLayout;
    if (mode != Mode::Set) {
        current_ = passwordEdit(u"当前主密码编辑框"_s, this);
        form->addRow(mode == Mode::Unlock ? u"主密码"_s : u"当前主密码"_s, current_);
    }
    if (mode == Mode::Set || mode == Mode::Change) {
        next_ = passwordEdit(u"新主密码编辑框"_s, this);
        repeat_ = passwordEdit(u"确认主密码编辑框"_s, this);
        form->addRow(u"新主密码"_s, next_);
        form->addRow(u"再次输入"_s, repeat_);
    }
    layout->addLayout(form);

    status_ = new QLabel(this);
    status_->setObjectName(u"主密码提示标签"_s);
    status_->setWordWrap(true);
    status_->setStyleSheet(u"color: #b00020"_s);
    layout->addWidget(status_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setObjectName(u"主密码确定按钮"_s);
    ok_->setText(u"确定"_s);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"取消"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &MasterPasswordDialog::submit);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString MasterPasswordDialog::typingError() const {
    if (current_ && current_->text().isEmpty())
        return u"请输入主密码"_s;
    if (next_ && next_->text().isEmpty())
        return u"新主密码不能为空"_s;
    if (next_ && next_->text() != repeat_->text())
        return u"两次输入的新主密码不一致"_s;
    return {};
}

void MasterPasswordDialog::submit() {
    if (const QString error = typingError(); !error.isEmpty()) {
        status_->setText(error);
        return;
    }
    const MasterPasswords typed{current_ ? current_->text() : QString(),
                                next_ ? next_->text() : QString()};
    ok_->setEnabled(false);
    status_->setStyleSheet(QString());
    status_->setText(mode_ == Mode::Unlock || mode_ == Mode::Remove ? u"正在验证主密码…"_s
                                                                    : u"正在加密保存…"_s);
    setCursor(Qt::BusyCursor);
    runThenDeliver(
        *pool_, this, [work = work_, typed] { return work(typed); },
        [](MasterPasswordDialog* self, const QString& failure) { self->finish(failure); });
}

void MasterPasswordDialog::finish(const QString& failure) {
    unsetCursor();
    ok_->setEnabled(true);
    if (failure.isEmpty()) {
        accept();
        return;
    }
    status_->setStyleSheet(u"color: #b00020"_s);
    status_->setText(failure);
    if (current_) {
        current_->selectAll();
        current_->setFocus();
    }
}
