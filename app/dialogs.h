#pragma once
// The dialogs of the saving entries (file and folder choosers, the question
// before replacing a file, message boxes and the progress window) behind one
// interface, so that tests can answer them.

#include <QString>
#include <QWidget>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

namespace raziriz::app {

// A local path shown to the user, and back.
[[nodiscard]] QString PathText(const std::filesystem::path& path);
[[nodiscard]] std::filesystem::path PathFromText(const QString& text);

// The progress of a long job in a window of its own, with a Cancel button.
// Closes when destroyed.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  // `done` of `total` steps have ended; `current` names the last one.
  virtual void Show(std::size_t done, std::size_t total, const QString& current) = 0;
};

enum class MessageKind { Information, Warning };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The file the user chose to save to, the dialog opening on `proposed`
  // (folder and name) and offering `filter`; empty when cancelled. It does not
  // ask about replacing an existing file: the caller does, with ConfirmReplace.
  virtual std::filesystem::path AskSaveFile(QWidget* parent, const QString& title,
                                            const std::filesystem::path& proposed, const QString& filter) = 0;
  // The folder the user chose, the dialog opening in `start`; empty when cancelled.
  virtual std::filesystem::path AskFolder(QWidget* parent, const QString& title,
                                          const std::filesystem::path& start) = 0;
  // Whether the user agrees to replace the existing `file`.
  virtual bool ConfirmReplace(QWidget* parent, const std::filesystem::path& file) = 0;
  // A message box; returns when the user has closed it.
  virtual void ShowMessage(QWidget* parent, MessageKind kind, const QString& title, const QString& text) = 0;
  // Opens a progress window that does not block `parent`. `onCancel` runs on
  // the window's thread when the user presses Cancel or closes the window.
  [[nodiscard]] virtual std::unique_ptr<ProgressDisplay> OpenProgress(QWidget* parent, const QString& title,
                                                                      std::function<void()> onCancel) = 0;
};

// The real dialogs of Qt.
class QtDialogs : public Dialogs {
 public:
  std::filesystem::path AskSaveFile(QWidget* parent, const QString& title, const std::filesystem::path& proposed,
                                    const QString& filter) override;
  std::filesystem::path AskFolder(QWidget* parent, const QString& title,
                                  const std::filesystem::path& start) override;
  bool ConfirmReplace(QWidget* parent, const std::filesystem::path& file) override;
  void ShowMessage(QWidget* parent, MessageKind kind, const QString& title, const QString& text) override;
  std::unique_ptr<ProgressDisplay> OpenProgress(QWidget* parent, const QString& title,
                                                std::function<void()> onCancel) override;
};

// Where the save dialogs open: the folder last chosen in any of them during this
// run, at first the user's pictures folder (the home folder when there is none).
class RememberedFolder {
 public:
  [[nodiscard]] std::filesystem::path Get() const;
  void Set(std::filesystem::path folder) { folder_ = std::move(folder); }

 private:
  std::filesystem::path folder_;
};

}  // namespace raziriz::app
