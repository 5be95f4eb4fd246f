/*
 * Implements the Qt side of the dialogs: path conversion, file and folder choosers, the replace
 * question, message boxes, a progress window, and the remembered folder's fallback. Every path
 * reaches Qt through PathText and leaves through PathFromText, so a cancelled chooser's empty
 * string comes back as an empty path. QtProgressDisplay adapts a non-modal QProgressDialog
 * parented to the caller's widget. It tracks that dialog through a QPointer, so it notices when
 * the parent has already deleted it.
 */
#include "app/dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>

#include <utility>

#include "app/qt_layer.h"

namespace raziriz::app {
namespace {

class QtProgressDisplay final : public ProgressDisplay {
 public:
  QtProgressDisplay(QWidget* parent, const QString& title, std::function<void()> onCancel)
      : dialog_(MakeChild<QProgressDialog>(parent)) {
    dialog_->setObjectName(QStringLiteral("进度窗口"));
    dialog_->setWindowTitle(title);
    // The window stays usable while the job runs on its worker.
    dialog_->setWindowModality(Qt::NonModal);
    // With auto-reset and auto-close off, reaching the maximum does not reset or hide the window;
    // it stays until this object is destroyed.
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
    // Zero shows the window at once instead of after Qt's default delay.
    dialog_->setMinimumDuration(0);
    dialog_->setMinimumWidth(360);
    dialog_->setCancelButtonText(QStringLiteral("取消"));
    // Sent for the button and for closing the progress window alike.
    QObject::connect(dialog_, &QProgressDialog::canceled, dialog_, std::move(onCancel));
    dialog_->show();
  }

  ~QtProgressDisplay() override {
    // The parent may already be taking its children down; otherwise the dialog
    // goes once control is back in the event loop, never under a signal it sends.
    if (dialog_ == nullptr) return;
    // Cuts the cancel connection first, so `onCancel` can no longer run once this display is gone.
    dialog_->disconnect();
    dialog_->hide();
    dialog_->deleteLater();
  }
  QtProgressDisplay(const QtProgressDisplay&) = delete;
  QtProgressDisplay& operator=(const QtProgressDisplay&) = delete;

  void Show(std::size_t done, std::size_t total, const QString& current) override {
    if (dialog_ == nullptr) return;
    // The maximum is set before the value because a progress bar ignores values outside its range.
    // With an old maximum of 0, setting done 3 of 10 first would be dropped. A total of 0 leaves
    // minimum and maximum both 0, which Qt draws as a busy indicator.
    dialog_->setMaximum(static_cast<int>(total));
    dialog_->setValue(static_cast<int>(done));
    dialog_->setLabelText(QStringLiteral("已完成 %1 / %2\n%3").arg(done).arg(total).arg(current));
  }

 private:
  QPointer<QProgressDialog> dialog_;
};

}  // namespace

// Qt's file-name codec converts the native bytes, and PathFromText's encodeName is its inverse.
QString PathText(const std::filesystem::path& path) {
  const std::string& native = path.native();
  return QFile::decodeName(QByteArray(native.data(), static_cast<qsizetype>(native.size())));
}

std::filesystem::path PathFromText(const QString& text) {
  const QByteArray native = QFile::encodeName(text);
  return std::filesystem::path(std::string(native.constData(), static_cast<std::size_t>(native.size())));
}

std::filesystem::path QtDialogs::AskSaveFile(QWidget* parent, const QString& title,
                                             const std::filesystem::path& proposed, const QString& filter) {
  // The overwrite question is switched off here; otherwise the user would be asked twice, once by
  // Qt and once by ConfirmReplace.
  return PathFromText(QFileDialog::getSaveFileName(parent, title, PathText(proposed), filter, nullptr,
                                                   QFileDialog::DontConfirmOverwrite));
}

std::filesystem::path QtDialogs::AskFolder(QWidget* parent, const QString& title,
                                           const std::filesystem::path& start) {
  return PathFromText(QFileDialog::getExistingDirectory(parent, title, PathText(start)));
}

bool QtDialogs::ConfirmReplace(QWidget* parent, const std::filesystem::path& file) {
  const QString text = QStringLiteral("“%1”已存在，要替换它吗？").arg(PathText(file));
  // No is the default button, so pressing Enter keeps the existing file.
  return QMessageBox::question(parent, QStringLiteral("替换文件"), text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void QtDialogs::ShowMessage(QWidget* parent, MessageKind kind, const QString& title, const QString& text) {
  QMessageBox box(kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
                  QMessageBox::Ok, parent);
  // File names and reasons come from remote titles and the system: plain text.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

std::unique_ptr<ProgressDisplay> QtDialogs::OpenProgress(QWidget* parent, const QString& title,
                                                         std::function<void()> onCancel) {
  // The caller owns the window through the returned object; destroying it closes the window.
  return std::make_unique<QtProgressDisplay>(parent, title, std::move(onCancel));
}

std::filesystem::path RememberedFolder::Get() const {
  // The remembered folder wins. Otherwise the pictures location is used, but only if it names an
  // existing directory, because writableLocation can return a path that was never created. Failing
  // both, the home folder is used.
  if (!folder_.empty()) return folder_;
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return PathFromText(pictures);
  return PathFromText(QDir::homePath());
}

}  // namespace raziriz::app
