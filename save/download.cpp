#include "save/download.h"

#include <algorithm>
#include <list>
#include <memory>
#include <optional>
#include <system_error>

#include "net/request_address.h"
#include "net/web_request.h"
#include "save/file_names.h"
#include "text/charset.h"
#include "text/event_hook.h"

namespace raziriz {
namespace {

// How long one wait for network activity lasts at most, and so how soon a
// cancel from another thread is seen.
constexpr int kPollMilliseconds = 20;
// The bytes a picture's format is told by.
constexpr std::size_t kMagicBytes = 16;

struct CurlMultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

std::string LimitText(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// What one run shares with its transfers' callbacks.
struct Run {
  const std::filesystem::path& folder;
  const DownloadOptions& options;
  std::string tooLarge;  // the reason a picture over the cap fails with

  [[nodiscard]] bool Cancelled() const {
    return (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) || StopRequested();
  }
};

// One picture in flight: its handle, its temporary file (opened at the first
// body byte) and what its callbacks found. Removes its handle from the multi
// handle when it goes, so that the multi handle never holds a freed handle.
class Transfer {
 public:
  Transfer(const Run& run, CURLM* multi, std::size_t row) : run_(run), multi_(multi), row_(row) {}
  ~Transfer() {
    if (added_) curl_multi_remove_handle(multi_, easy_.get());
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  [[nodiscard]] std::size_t row() const { return row_; }

  // Sets the transfer up and adds it to the multi handle; the reason when that
  // fails, else empty.
  std::string Start(std::string_view gbkAddress) {
    if (gbkAddress.empty()) return "no picture address";
    easy_.reset(curl_easy_init());
    CURL* easy = easy_.get();
    if (easy == nullptr) return "cannot start a transfer";
    ApplyCommonOptions(easy);
    const std::string address = RequestAddress(gbkAddress);
    error_.emplace(easy);
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 1L);
    // The same request the preview sends, so that a picture that previews also saves.
    curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(kWebRequestUserAgent).c_str());
    curl_easy_setopt(easy, CURLOPT_REFERER, address.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(run_.options.connectTimeout.count()));
    // The clients' stall watch, not libcurl's averaged low-speed check, which
    // ends a stalled transfer only seconds after the limit.
    watch_.emplace(easy, std::chrono::duration_cast<std::chrono::milliseconds>(run_.options.stallTimeout));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(run_.options.maxPictureBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::Write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // After the watch, which points the progress data at itself: this
    // transfer's callback looks at the cancel first, then asks the watch.
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::Progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    if (const CURLMcode added = curl_multi_add_handle(multi_, easy); added != CURLM_OK) {
      return curl_multi_strerror(added);
    }
    added_ = true;
    return {};
  }

  // The row's outcome once libcurl reports the transfer done with `code`.
  SaveResult Finish(CURLcode code, const PictureRow& row) {
    if (!failure_.empty()) return SaveResult::Failed(failure_);
    if (code == CURLE_FILESIZE_EXCEEDED) return SaveResult::Failed(run_.tooLarge);
    if (code != CURLE_OK) return SaveResult::Failed(error_->Message(code));
    if (const long status = Status(); status < 200 || status > 299) return SaveResult::Failed(HttpFailure(status));
    if (!file_) return SaveResult::Failed("empty picture");
    const std::string name = PictureFileName(row.platform, row.number, row.title, PictureExtension(magic_));
    return file_->PlaceUnique(name);
  }

 private:
  static std::string HttpFailure(long status) { return "HTTP " + std::to_string(status); }

  [[nodiscard]] long Status() const {
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  // Streams the body into the temporary file. Returning less than given ends
  // the transfer; `failure_` then says why.
  static std::size_t Write(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t length = size * count;
    // The body of an error page is not a picture: no need to receive it.
    if (const long status = transfer.Status(); status < 200 || status > 299) {
      transfer.failure_ = HttpFailure(status);
      return 0;
    }
    // Checked here as well as by libcurl: a body without an announced length,
    // or longer than announced, is stopped as soon as it passes the cap.
    if (length > transfer.run_.options.maxPictureBytes - transfer.received_) {
      transfer.failure_ = transfer.run_.tooLarge;
      return 0;
    }
    if (!transfer.file_) transfer.file_.emplace(transfer.run_.folder);
    if (!transfer.file_->Write(std::string_view(data, length))) {
      transfer.failure_ = transfer.file_->error();
      return 0;
    }
    if (transfer.magic_.size() < kMagicBytes) {
      transfer.magic_.append(data, std::min(length, kMagicBytes - transfer.magic_.size()));
    }
    transfer.received_ += length;
    return length;
  }

  static int Progress(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (transfer.run_.Cancelled()) return 1;
    return TransferWatch::Progress(&*transfer.watch_, downTotal, downNow, upTotal, upNow);
  }

  const Run& run_;
  CURLM* multi_;
  std::size_t row_;
  CurlEasy easy_;
  // Both unhook themselves from the handle, so they go before it.
  std::optional<TransferError> error_;
  std::optional<TransferWatch> watch_;
  bool added_ = false;
  std::optional<PendingFile> file_;
  std::size_t received_ = 0;
  std::string magic_;
  std::string failure_;
};

// The name to report for a row that ended: its file's name, else the name it
// would have had, without an extension.
std::string ProgressName(const SaveResult& result, const PictureRow& row) {
  if (!result.file.empty()) return result.file.filename().string();
  return PictureFileName(row.platform, row.number, row.title, {});
}

// Why pictures cannot be saved in `folder`, made first when missing; empty
// when they can.
std::string FolderProblem(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return "cannot create the folder " + folder.string() + ": " + error.message();
  if (!std::filesystem::is_directory(folder, error)) {
    return "cannot use " + folder.string() + ": " + std::make_error_code(std::errc::not_a_directory).message();
  }
  return {};
}

}  // namespace

std::string DownloadSummary::Line() const {
  std::string line =
      "saved " + std::to_string(saved) + ", skipped " + std::to_string(skipped) + ", failed " + std::to_string(failed);
  if (cancelled > 0) line += ", cancelled " + std::to_string(cancelled);
  return line;
}

DownloadSummary DownloadPictures(std::span<const PictureRow> rows, const std::filesystem::path& folderGiven,
                                 const DownloadOptions& options) {
  const std::filesystem::path folder = folderGiven.empty() ? "." : folderGiven;
  DownloadSummary summary;
  summary.rows.resize(rows.size(), SaveResult::Cancelled());
  std::size_t done = 0;
  auto record = [&](std::size_t row, SaveResult result) {
    summary.rows[row] = std::move(result);
    ++done;
    if (options.onProgress) {
      const std::string name = ProgressName(summary.rows[row], rows[row]);
      options.onProgress({.done = done, .total = rows.size(), .name = name, .result = &summary.rows[row]});
    }
  };

  const CurlMulti multi(curl_multi_init());
  std::string folderFailure = FolderProblem(folder);
  if (folderFailure.empty() && multi == nullptr) folderFailure = "cannot start transfers";
  if (!folderFailure.empty()) {
    for (std::size_t row = 0; row < rows.size(); ++row) record(row, SaveResult::Failed(folderFailure));
  } else {
    const Run run{.folder = folder,
                  .options = options,
                  .tooLarge = "exceeds the " + LimitText(options.maxPictureBytes) + " limit"};
    const std::size_t maxParallel = std::max<std::size_t>(options.maxParallel, 1);
    // Declared after the multi handle, so that every transfer leaves it before
    // it is cleaned up. A list keeps each transfer where its callbacks find it.
    std::list<Transfer> running;
    std::size_t next = 0;
    while (!run.Cancelled() && (next < rows.size() || !running.empty())) {
      while (running.size() < maxParallel && next < rows.size()) {
        Transfer& transfer = running.emplace_back(run, multi.get(), next);
        if (std::string failure = transfer.Start(rows[next].imageUrl); !failure.empty()) {
          running.pop_back();
          record(next, SaveResult::Failed(std::move(failure)));
        }
        ++next;
      }
      int stillRunning = 0;
      if (const CURLMcode performed = curl_multi_perform(multi.get(), &stillRunning); performed != CURLM_OK) {
        // libcurl cannot go on (out of memory, say): what is left fails with its reason.
        const std::string reason = curl_multi_strerror(performed);
        for (const Transfer& transfer : running) record(transfer.row(), SaveResult::Failed(reason));
        for (; next < rows.size(); ++next) record(next, SaveResult::Failed(reason));
        running.clear();
        break;
      }
      int queued = 0;
      bool finishedAny = false;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        char* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode code = message->data.result;
        const auto it = std::find_if(running.begin(), running.end(),
                                     [&](const Transfer& t) { return reinterpret_cast<const char*>(&t) == transfer; });
        if (it == running.end()) continue;
        // A transfer stopped by the cancel is left for the cancel below.
        if (code == CURLE_ABORTED_BY_CALLBACK && run.Cancelled()) continue;
        const std::size_t row = it->row();
        SaveResult result = it->Finish(code, rows[row]);
        running.erase(it);
        record(row, std::move(result));
        finishedAny = true;
      }
      // A freed place is filled at once, not after the next wait.
      const bool refill = finishedAny && next < rows.size();
      if (!refill && !running.empty() && !run.Cancelled()) {
        curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
      }
    }
    // Cancelled: the transfers still running go with their temporary files.
    running.clear();
  }

  for (const SaveResult& result : summary.rows) {
    switch (result.status) {
      case SaveStatus::Saved:
        ++summary.saved;
        break;
      case SaveStatus::Skipped:
        ++summary.skipped;
        break;
      case SaveStatus::Failed:
        ++summary.failed;
        break;
      case SaveStatus::Cancelled:
        ++summary.cancelled;
        break;
    }
  }
  return summary;
}

}  // namespace raziriz
