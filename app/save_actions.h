#pragma once
// Taking the pictures themselves: the preview box's context menu (save the
// picture as fetched, save it as PNG, copy it as an image, open its address in
// the browser) and the poster lists' context menu (save every row's picture
// into a folder, copy every row's address). Names, files and downloads come
// from the same code as the command line's (save/).

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/dialogs.h"
#include "app/picture_box.h"
#include "app/qt_layer.h"
#include "save/download.h"

namespace raziriz::app {

// The poster row `row` of `list` as a picture to save: number in column 0, the
// title just before the address, the platform in column 1 where the address is
// in column 3 (the site lists; the main list has none). Empty fields for a row
// out of range.
[[nodiscard]] PictureRow PictureRowAt(QtPosterList& list, int row, int addressColumn);

// The preview box's context menu. Its entries are also actions of `window`, so
// their shortcuts work while the window is active, menu open or not; the
// entries that need a picture are disabled while the box is empty.
class PreviewMenu final : public QObject {
  Q_OBJECT
 public:
  // `openAddress` is the window's one way to the browser (web addresses only).
  PreviewMenu(PictureBox& box, QWidget& window, Dialogs& dialogs, DesktopServices& services, RememberedFolder& folder,
              std::function<void(std::string_view)> openAddress);

  // "保存图片…": the fetched bytes unchanged, to a file chosen in a save dialog
  // that proposes "<platform>-<number>-<title>.<extension by the bytes>" in the
  // remembered folder. An existing file is replaced only when the user agrees;
  // a failed write is shown with its reason.
  void SavePicture();
  // "另存为 PNG…": the picture decoded and written as PNG, otherwise as SavePicture.
  void SavePng();
  // "复制图片": the picture, full size, on the clipboard as an image.
  void CopyPicture();
  // "在浏览器中打开": the previewed address, when it is an http or https one.
  void OpenInBrowser();

  [[nodiscard]] QMenu& menu() { return *menu_; }
  [[nodiscard]] QAction& saveAction() const { return *save_; }
  [[nodiscard]] QAction& savePngAction() const { return *savePng_; }
  [[nodiscard]] QAction& copyAction() const { return *copy_; }
  [[nodiscard]] QAction& openAction() const { return *open_; }

 private:
  void UpdateEntries();
  void SaveBytes(const QString& title, std::string_view bytes, std::string_view extension);

  PictureBox& box_;
  QWidget& window_;
  Dialogs& dialogs_;
  DesktopServices& services_;
  RememberedFolder& folder_;
  std::function<void(std::string_view)> openAddress_;
  std::unique_ptr<QMenu> menu_;
  QAction* save_ = nullptr;
  QAction* savePng_ = nullptr;
  QAction* copy_ = nullptr;
  QAction* open_ = nullptr;
};

// The poster lists' context menu and the "save all" run: one run at a time,
// on a worker of `workers`, with a progress window whose Cancel stops it at once
// and a summary at the end. The workers must be stopped and joined before this
// object goes (the window's registry is).
class ListMenus final : public QObject {
  Q_OBJECT
 public:
  ListMenus(QWidget& window, Dialogs& dialogs, DesktopServices& services, RememberedFolder& folder,
            WorkerRegistry& workers);
  ~ListMenus() override;
  ListMenus(const ListMenus&) = delete;
  ListMenus& operator=(const ListMenus&) = delete;

  // Gives `list`'s view the context menu; `addressColumn` as for the preview.
  void Attach(QtPosterList& list, int addressColumn);
  // The menu for `list`: "全部保存…" (disabled for an empty list and while a run
  // goes on) and "复制全部地址" (disabled for an empty list).
  [[nodiscard]] std::unique_ptr<QMenu> MenuFor(QtPosterList& list, int addressColumn);

  // "全部保存…": asks for a folder, then fetches and saves every row's picture
  // there (at most 8 transfers at once) under safe, unique names, on a worker.
  // Returns at once; finished is sent when the run has ended.
  void SaveAll(QtPosterList& list, int addressColumn);
  // "复制全部地址": every row's address, one per line, on the clipboard.
  void CopyAllAddresses(QtPosterList& list, int addressColumn);

  [[nodiscard]] bool Running() const { return job_ != nullptr; }
  // The outcome of the last run that ended.
  [[nodiscard]] const std::optional<DownloadSummary>& lastSummary() const { return lastSummary_; }

 signals:
  // A run has ended: completed, cancelled, or stopped because the window closed.
  void finished();
  // Sent by a run's worker when it has left news in the run's mailbox; taken
  // on the window's thread. Only a signal without arguments crosses threads
  // here, so that nothing the worker writes is read without the mailbox's lock.
  void jobNews();

 private:
  // Takes the current run's news: shows its progress, ends it once it has ended.
  void TakeJobNews();
  struct Job;
  void Finish(const std::shared_ptr<Job>& job, DownloadSummary summary, bool stoppedByClose);

  QWidget& window_;
  Dialogs& dialogs_;
  DesktopServices& services_;
  RememberedFolder& folder_;
  WorkerRegistry& workers_;
  std::shared_ptr<Job> job_;
  std::unique_ptr<ProgressDisplay> progress_;
  std::optional<DownloadSummary> lastSummary_;
};

}  // namespace raziriz::app
