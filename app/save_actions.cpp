/*
 * Implements the two menus that take fetched pictures: PreviewMenu acts on the picture held by the
 * preview box, and ListMenus acts on every row of a poster list. PreviewMenu's entries follow the
 * box's pictureChanged signal, and both save entries go through SaveBytes, which proposes a name,
 * asks for a file, remembers the folder and writes with the save/ helpers. ListMenus' save-all
 * copies the rows into a Job on the window's thread and runs DownloadPictures on a registry
 * worker. The worker leaves progress and the final summary in the Job's locked mailbox and emits
 * jobNews. A queued connection brings that signal to the window's thread, where TakeJobNews
 * empties the mailbox and Finish ends the run; a set job_ is what marks a run as going on.
 */
#include "app/save_actions.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app/image_decode.h"
#include "save/file_names.h"
#include "save/save_file.h"
#include "text/event_hook.h"

namespace raziriz::app {
namespace {

// Failed rows named one by one in the summary; the rest are counted.
constexpr std::size_t kReasonsShown = 5;

// Converts by explicit length, so the view needs no terminating null.
QString Utf8Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Puts the known picture kind first and all files after it: "png" gives "PNG 图片 (*.png);;所有文件
// (*)", while an unknown or empty extension gives only the all-files entry.
QString FilterFor(std::string_view extension) {
  QString kind;
  if (extension == "jpg") {
    kind = QStringLiteral("JPEG 图片 (*.jpg *.jpeg)");
  } else if (extension == "png") {
    kind = QStringLiteral("PNG 图片 (*.png)");
  } else if (extension == "webp") {
    kind = QStringLiteral("WebP 图片 (*.webp)");
  } else if (extension == "gif") {
    kind = QStringLiteral("GIF 图片 (*.gif)");
  }
  const QString all = QStringLiteral("所有文件 (*)");
  return kind.isEmpty() ? all : kind + QStringLiteral(";;") + all;
}

// The action is added to the window as well as to the menu, so its shortcut fires while the window
// is active even with the menu closed.
QAction* AddEntry(QMenu& menu, QWidget& window, const QString& name, const QString& text, const QKeySequence& keys) {
  QAction* action = menu.addAction(text);
  action->setObjectName(name);
  action->setShortcut(keys);
  action->setShortcutContext(Qt::WindowShortcut);
  // Shown in the context menu on every platform (macOS hides them by default).
  action->setShortcutVisibleInContextMenu(true);
  window.addAction(action);
  return action;
}

// PNG bytes of `image`, empty when it cannot be encoded.
Bytes EncodePng(const QImage& image) {
  // Encodes into memory; a buffer that will not open or a failed write both yield empty bytes,
  // which SavePng reports as a failed conversion.
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly)) return {};
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return {};
  return Bytes(png.constData(), static_cast<std::size_t>(png.size()));
}

}  // namespace

PictureRow PictureRowAt(QtPosterList& list, int row, int addressColumn) {
  PictureRow picture;
  // For a row out of range, -1 included, every field stays empty and no cell is read.
  if (row < 0 || row >= list.RowCount()) return picture;
  picture.number = list.CellText(row, 0);
  // With the address in column 3, the platform is column 1 and the title column 2; with the
  // address in column 2, the title is column 1 and the platform stays empty.
  if (addressColumn >= 3) picture.platform = list.CellText(row, 1);
  picture.title = list.CellText(row, addressColumn - 1);
  picture.imageUrl = list.CellText(row, addressColumn);
  return picture;
}

// ---- PreviewMenu ----

PreviewMenu::PreviewMenu(PictureBox& box, QWidget& window, Dialogs& dialogs, DesktopServices& services,
                         RememberedFolder& folder, std::function<void(std::string_view)> openAddress)
    : box_(box),
      window_(window),
      dialogs_(dialogs),
      services_(services),
      folder_(folder),
      openAddress_(std::move(openAddress)),
      menu_(std::make_unique<QMenu>()) {
  menu_->setObjectName(QStringLiteral("预览菜单"));
  save_ = AddEntry(*menu_, window_, QStringLiteral("保存图片"), QStringLiteral("保存图片…"),
                   QKeySequence(Qt::CTRL | Qt::Key_S));
  savePng_ = AddEntry(*menu_, window_, QStringLiteral("另存为PNG"), QStringLiteral("另存为 PNG…"),
                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  copy_ = AddEntry(*menu_, window_, QStringLiteral("复制图片"), QStringLiteral("复制图片"),
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  menu_->addSeparator();
  open_ = AddEntry(*menu_, window_, QStringLiteral("在浏览器中打开"), QStringLiteral("在浏览器中打开"),
                   QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(save_, &QAction::triggered, this, &PreviewMenu::SavePicture);
  connect(savePng_, &QAction::triggered, this, &PreviewMenu::SavePng);
  connect(copy_, &QAction::triggered, this, &PreviewMenu::CopyPicture);
  connect(open_, &QAction::triggered, this, &PreviewMenu::OpenInBrowser);

  // CustomContextMenu makes the box emit customContextMenuRequested, and popup shows the menu
  // without blocking at the click's screen position.
  box_.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&box_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(box_.mapToGlobal(at)); });
  connect(&box_, &PictureBox::pictureChanged, this, &PreviewMenu::UpdateEntries);
  // Sets the starting enabled state, since pictureChanged only reports later changes.
  UpdateEntries();
}

void PreviewMenu::UpdateEntries() {
  const bool picture = box_.HasPicture();
  save_->setEnabled(picture);
  savePng_->setEnabled(picture);
  copy_->setEnabled(picture);
  // The address is there to open even when what it gave is not a picture.
  open_->setEnabled(IsWebAddress(box_.source().imageUrl));
}

void PreviewMenu::SavePicture() {
  if (!box_.HasPicture()) return;
  // The extension comes from the fetched bytes themselves, and those bytes are written unchanged.
  SaveBytes(QStringLiteral("保存图片"), box_.bytes(), PictureExtension(box_.bytes()));
}

void PreviewMenu::SavePng() {
  if (!box_.HasPicture()) return;
  // Decodes and then re-encodes the picture; when this yields no bytes, nothing is written and a
  // warning is shown.
  const Bytes png = EncodePng(DecodeImage(box_.bytes()));
  if (png.empty()) {
    dialogs_.ShowMessage(&window_, MessageKind::Warning, QStringLiteral("另存为 PNG"),
                         QStringLiteral("无法把这张图片转换为 PNG。"));
    return;
  }
  SaveBytes(QStringLiteral("另存为 PNG"), png, "png");
}

void PreviewMenu::SaveBytes(const QString& title, std::string_view bytes, std::string_view extension) {
  const PictureRow& row = box_.source();
  // The proposed name is placed in the remembered folder and becomes the dialog's starting path.
  const std::string name = PictureFileName(row.platform, row.number, row.title, extension);
  const std::filesystem::path chosen =
      dialogs_.AskSaveFile(&window_, title, folder_.Get() / name, FilterFor(extension));
  // An empty path means the dialog was cancelled, and the folder is then not remembered.
  if (chosen.empty()) return;
  // The folder is remembered as soon as a file is chosen, even if replacing is then declined or
  // the write fails.
  folder_.Set(chosen.parent_path());

  std::error_code error;
  SaveResult result;
  // When the existence check itself fails, it returns false and sets error, so such a path takes
  // the new-file branch.
  if (std::filesystem::exists(chosen, error)) {
    // Declining the replacement ends quietly, with nothing written.
    if (!dialogs_.ConfirmReplace(&window_, chosen)) return;
    result = SaveReplacingFile(chosen, bytes);
  } else {
    // Never replaces: should a file of that name appear meanwhile, a numbered
    // name is taken instead.
    result = SaveNewFile(chosen.parent_path(), chosen.filename().string(), bytes);
  }
  // Only a failure is reported; any other status ends without a message.
  if (result.status == SaveStatus::Failed) {
    dialogs_.ShowMessage(&window_, MessageKind::Warning, title,
                         QStringLiteral("图片没有保存。\n%1").arg(Utf8Text(result.reason)));
  }
}

void PreviewMenu::CopyPicture() {
  if (!box_.HasPicture()) return;
  const QImage picture = DecodeImage(box_.bytes());
  if (picture.isNull()) {
    dialogs_.ShowMessage(&window_, MessageKind::Warning, QStringLiteral("复制图片"),
                         QStringLiteral("无法复制这张图片。"));
    return;
  }
  services_.SetClipboardImage(picture);
}

// Goes through the window's callback rather than services_, so the web-address check is made in
// one place.
void PreviewMenu::OpenInBrowser() { openAddress_(box_.source().imageUrl); }

// ---- ListMenus ----

struct ListMenus::Job {
  // The rows are copied out of the list before the worker starts, so the worker never reads the
  // list.
  std::vector<PictureRow> rows;
  std::filesystem::path folder;
  // Set by the progress window's Cancel and read by DownloadPictures through options.cancel.
  std::atomic<bool> cancel{false};
  // What the worker has to tell the window, under the lock: the latest
  // progress, and the summary once the run has ended.
  struct Progress {
    std::size_t done = 0;
    std::size_t total = 0;
    std::string name;
  };
  std::mutex mutex;
  // Holds only the latest report: a newer one overwrites one not yet taken, so the window may skip
  // intermediate counts.
  std::optional<Progress> progress;
  std::optional<DownloadSummary> summary;
  bool stoppedByClose = false;
};

ListMenus::ListMenus(QWidget& window, Dialogs& dialogs, DesktopServices& services, RememberedFolder& folder,
                     WorkerRegistry& workers)
    : window_(window), dialogs_(dialogs), services_(services), folder_(folder), workers_(workers) {
  // The queued connection makes TakeJobNews run on this object's thread even when the worker
  // emits; a call that finds the mailbox empty does nothing.
  connect(this, &ListMenus::jobNews, this, &ListMenus::TakeJobNews, Qt::QueuedConnection);
}

ListMenus::~ListMenus() = default;

void ListMenus::Attach(QtPosterList& list, int addressColumn) {
  PosterListView* view = list.view();
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this, [this, &list, addressColumn, view](const QPoint& at) {
    // A fresh menu is built for each request, so its enabled states match the row count and run
    // state at that moment; exec blocks until the menu closes, and the menu is destroyed
    // afterwards.
    const std::unique_ptr<QMenu> menu = MenuFor(list, addressColumn);
    menu->exec(view->viewport()->mapToGlobal(at));
  });
}

std::unique_ptr<QMenu> ListMenus::MenuFor(QtPosterList& list, int addressColumn) {
  auto menu = std::make_unique<QMenu>();
  menu->setObjectName(QStringLiteral("列表菜单"));
  const bool rows = list.RowCount() > 0;
  QAction* saveAll = menu->addAction(QStringLiteral("全部保存…"));
  saveAll->setObjectName(QStringLiteral("全部保存"));
  saveAll->setEnabled(rows && !Running());
  QAction* copy = menu->addAction(QStringLiteral("复制全部地址"));
  copy->setObjectName(QStringLiteral("复制全部地址"));
  copy->setEnabled(rows);
  connect(saveAll, &QAction::triggered, this, [this, &list, addressColumn] { SaveAll(list, addressColumn); });
  connect(copy, &QAction::triggered, this, [this, &list, addressColumn] { CopyAllAddresses(list, addressColumn); });
  return menu;
}

void ListMenus::CopyAllAddresses(QtPosterList& list, int addressColumn) {
  Text addresses;
  for (int row = 0, rows = list.RowCount(); row < rows; ++row) {
    // Adds a newline between addresses but none after the last; an empty list gives empty text,
    // which still replaces the clipboard.
    if (row > 0) addresses += '\n';
    addresses += list.CellText(row, addressColumn);
  }
  services_.SetClipboardText(addresses);
}

void ListMenus::SaveAll(QtPosterList& list, int addressColumn) {
  // Refuses a second run while job_ is set, even when the entry is reached by another path.
  if (Running()) return;
  auto job = std::make_shared<Job>();
  for (int row = 0, rows = list.RowCount(); row < rows; ++row) job->rows.push_back(PictureRowAt(list, row, addressColumn));
  if (job->rows.empty()) return;
  job->folder = dialogs_.AskFolder(&window_, QStringLiteral("全部保存到文件夹"), folder_.Get());
  if (job->folder.empty()) return;
  folder_.Set(job->folder);

  // job_ is set before the worker starts, so Running is already true and the menu disables
  // save-all.
  job_ = job;
  // The Cancel callback holds the job, not this object, and only sets the flag that the download
  // polls.
  progress_ = dialogs_.OpenProgress(&window_, QStringLiteral("全部保存"), [job] { job->cancel.store(true); });
  progress_->Show(0, job->rows.size(), {});
  // The worker reaches this object only through its mailbox and the queued
  // jobNews signal; the window joins its workers before this object goes.
  workers_.Start([this, job] {
    DownloadOptions options;
    options.cancel = &job->cancel;
    options.onProgress = [this, job](const DownloadProgress& progress) {
      {
        const std::lock_guard lock(job->mutex);
        job->progress = Job::Progress{progress.done, progress.total, std::string(progress.name)};
      }
      // Emitted on the worker's thread; the window's thread reads the mailbox only under the lock.
      emit jobNews();
    };
    DownloadSummary summary = DownloadPictures(job->rows, job->folder, options);
    {
      const std::lock_guard lock(job->mutex);
      job->summary = std::move(summary);
      // Asked to stop by the window (it is closing), not by the Cancel button.
      job->stoppedByClose = StopRequested();
    }
    emit jobNews();
  });
}

void ListMenus::TakeJobNews() {
  // The local copy keeps the job alive for this whole call even though Finish clears job_.
  const std::shared_ptr<Job> job = job_;
  // News queued before a run ended may arrive after it; with job_ empty, it is dropped.
  if (!job) return;
  std::optional<Job::Progress> progress;
  std::optional<DownloadSummary> summary;
  bool stoppedByClose = false;
  {
    const std::lock_guard lock(job->mutex);
    // exchange empties the mailbox, so each report and the summary are handled once.
    progress = std::exchange(job->progress, std::nullopt);
    summary = std::exchange(job->summary, std::nullopt);
    stoppedByClose = job->stoppedByClose;
  }
  // Progress is shown before the summary, so the last counts appear before the run ends.
  if (progress && progress_) progress_->Show(progress->done, progress->total, Utf8Text(progress->name));
  if (summary) Finish(job, std::move(*summary), stoppedByClose);
}

void ListMenus::Finish(const std::shared_ptr<Job>& job, DownloadSummary summary, bool stoppedByClose) {
  // Ignores a job that is no longer the current one.
  if (job != job_) return;
  progress_.reset();
  // Clearing job_ makes Running false before finished is emitted.
  job_.reset();
  lastSummary_ = std::move(summary);
  const DownloadSummary& result = *lastSummary_;
  // The window is going away: nothing more to tell.
  if (stoppedByClose) {
    emit finished();
    return;
  }

  QString text = QStringLiteral("文件夹：%1\n已保存 %2 张，跳过 %3 张（文件夹里已有相同的文件），失败 %4 张。")
                     .arg(PathText(job->folder))
                     .arg(result.saved)
                     .arg(result.skipped)
                     .arg(result.failed);
  if (result.cancelled > 0) text += QStringLiteral("\n已取消，%1 张没有保存。").arg(result.cancelled);
  if (result.failed > 0) {
    text += QStringLiteral("\n\n失败原因：");
    std::size_t shown = 0;
    // result.rows is read index for index against job->rows, so the summary's rows must follow the
    // input order.
    for (std::size_t i = 0; i < result.rows.size() && shown < kReasonsShown; ++i) {
      if (result.rows[i].status != SaveStatus::Failed) continue;
      const PictureRow& row = job->rows[i];
      text += QStringLiteral("\n%1：%2")
                  .arg(Utf8Text(PictureFileName(row.platform, row.number, row.title, {})),
                       Utf8Text(result.rows[i].reason));
      ++shown;
    }
    // With 7 failures, 5 are named and the remaining 2 are counted here.
    if (result.failed > shown) text += QStringLiteral("\n……另有 %1 张失败。").arg(result.failed - shown);
  }
  const bool trouble = result.failed > 0 || result.cancelled > 0;
  // finished is emitted before the message box, so listeners learn the run has ended without
  // waiting for the user to close the message.
  emit finished();
  dialogs_.ShowMessage(&window_, trouble ? MessageKind::Warning : MessageKind::Information, QStringLiteral("全部保存"),
                       text);
}

}  // namespace raziriz::app
