#pragma once
// Dialogs that answer as a test tells them and record what the window asked
// and showed. Everything here runs on the window's thread.

#include <QString>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/dialogs.h"

namespace raziriz::testing {

struct DialogCalls {
  // The save dialog's answer for what it proposed; by default the proposed
  // name in `saveFolder`. An empty path is a cancel.
  std::filesystem::path saveFolder;
  std::function<std::filesystem::path(const std::filesystem::path&)> answerSave;
  std::vector<std::filesystem::path> proposed;
  QString lastFilter;

  std::filesystem::path folderAnswer;  // empty: cancel
  std::vector<std::filesystem::path> folderStarts;

  bool replaceAnswer = false;
  std::vector<std::filesystem::path> replaceAsked;

  struct Message {
    app::MessageKind kind;
    QString title;
    QString text;
  };
  std::vector<Message> messages;

  // The progress window: how many are open, each Show as (done, total, name),
  // and the Cancel of the last one opened.
  int progressOpen = 0;
  struct Progress {
    std::size_t done;
    std::size_t total;
    QString current;
  };
  std::vector<Progress> progress;
  std::function<void()> cancel;
};

class FakeDialogs final : public app::Dialogs {
 public:
  explicit FakeDialogs(std::shared_ptr<DialogCalls> calls) : calls_(std::move(calls)) {}

  std::filesystem::path AskSaveFile(QWidget*, const QString&, const std::filesystem::path& proposed,
                                    const QString& filter) override {
    calls_->proposed.push_back(proposed);
    calls_->lastFilter = filter;
    if (calls_->answerSave) return calls_->answerSave(proposed);
    return calls_->saveFolder / proposed.filename();
  }
  std::filesystem::path AskFolder(QWidget*, const QString&, const std::filesystem::path& start) override {
    calls_->folderStarts.push_back(start);
    return calls_->folderAnswer;
  }
  bool ConfirmReplace(QWidget*, const std::filesystem::path& file) override {
    calls_->replaceAsked.push_back(file);
    return calls_->replaceAnswer;
  }
  void ShowMessage(QWidget*, app::MessageKind kind, const QString& title, const QString& text) override {
    calls_->messages.push_back({kind, title, text});
  }
  std::unique_ptr<app::ProgressDisplay> OpenProgress(QWidget*, const QString&,
                                                     std::function<void()> onCancel) override {
    calls_->cancel = std::move(onCancel);
    return std::make_unique<Progress>(calls_);
  }

 private:
  class Progress final : public app::ProgressDisplay {
   public:
    explicit Progress(std::shared_ptr<DialogCalls> calls) : calls_(std::move(calls)) { ++calls_->progressOpen; }
    ~Progress() override { --calls_->progressOpen; }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Show(std::size_t done, std::size_t total, const QString& current) override {
      calls_->progress.push_back({done, total, current});
    }

   private:
    std::shared_ptr<DialogCalls> calls_;
  };

  std::shared_ptr<DialogCalls> calls_;
};

}  // namespace raziriz::testing
