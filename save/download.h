#pragma once
// Fetches the pictures of many poster rows at once and saves each into one
// folder under a safe, unique name (file_names.h, save_file.h). The same engine
// serves the command line's downloads and the window's "save all".

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/curl_easy.h"
#include "save/save_file.h"
#include "text/text.h"

namespace raziriz {

// What a picture is saved from: a poster row's fields, all GBK text.
struct PictureRow {
  Text platform = {};
  Text number = {};
  Text title = {};
  Text imageUrl = {};
};

// Reported after each row ends: `done` of `total` rows have ended; `name` is
// the row's file name (without extension when it failed before one was known).
struct DownloadProgress {
  std::size_t done = 0;
  std::size_t total = 0;
  std::string_view name;
  const SaveResult* result = nullptr;
};

struct DownloadOptions {
  // Transfers running at the same time (at least 1).
  std::size_t maxParallel = 8;
  // A picture larger than this is refused: announced larger, the transfer does
  // not start its body; found larger, it stops at once. Nothing is kept of it.
  std::size_t maxPictureBytes = kMaxBodyBytes;
  // Getting connected (name lookup and TLS included) may take this long.
  std::chrono::milliseconds connectTimeout{15000};
  // A transfer that, once connected, moves no byte for this long fails as timed
  // out ("Operation timed out: nothing moved for too long"), about a second
  // after the limit at the latest, however many bytes came before.
  std::chrono::seconds stallTimeout{30};
  // Set from any thread to stop: every running transfer ends at once (within a
  // few tens of milliseconds), no further one starts, and no partial file is
  // left. The calling thread's stop flag (text/event_hook.h) acts the same.
  const std::atomic<bool>* cancel = nullptr;
  // Called on the calling thread after each row ends.
  std::function<void(const DownloadProgress&)> onProgress = {};
};

// One result per row, in the rows' order, and the counts.
struct DownloadSummary {
  std::vector<SaveResult> rows;
  std::size_t saved = 0;
  std::size_t skipped = 0;
  std::size_t failed = 0;
  std::size_t cancelled = 0;

  // "saved 3, skipped 1, failed 2", with ", cancelled 4" after a cancel.
  [[nodiscard]] std::string Line() const;
};

// Fetches every row's picture (GET, http and https only, redirects followed up
// to 10) with at most `maxParallel` transfers at once, and saves it in `folder`
// (created when missing) as PictureFileName(platform, number, title, extension
// by the picture's first bytes) under PendingFile::PlaceUnique's rules. A row
// fails with a reason in words: libcurl's message ("Could not resolve host:
// x.invalid"), the stall's time-out, "HTTP 404", "exceeds the 64 MiB limit", "empty picture", "no
// picture address" or the write error; a failing row does not stop the others.
// When the folder cannot be made, every row fails with that reason and nothing
// is fetched. Addresses are sent as a browser sends them (RequestAddress), with
// the process-wide --connect-to rules (SetConnectToRules). Runs on the calling thread; libcurl must be
// initialised (CurlGlobal).
[[nodiscard]] DownloadSummary DownloadPictures(std::span<const PictureRow> rows, const std::filesystem::path& folder,
                                               const DownloadOptions& options = {});

}  // namespace raziriz
