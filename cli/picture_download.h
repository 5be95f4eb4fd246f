#pragma once
// --download: the pictures of the printed rows saved into one folder through
// the download engine (save/download.h), and what the command line says about
// them.

#include <atomic>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/row_output.h"
#include "cli/site_runs.h"
#include "save/download.h"

namespace raziriz::cli {

// The picture row of a printed row of `site`: its fields as printed, except a
// row without a platform (the maker's poster page) is named after `site`, and
// an address written without its scheme ("//img.example/a.jpg") is completed
// with `scheme`, as the page it came from would be.
[[nodiscard]] PictureRow PictureRowFor(const PosterRow& row, std::string_view site, std::string_view scheme);

// Fetches the picture of every row of `runs` into `folder`, in the order the
// rows are printed (DownloadPictures: at most 8 at once). `cancel` (may be
// null) stops it; `onProgress` (may be empty) is called after each row.
[[nodiscard]] DownloadSummary DownloadRunPictures(std::span<const SiteRun> runs, const std::filesystem::path& folder,
                                                  const std::atomic<bool>* cancel,
                                                  std::function<void(const DownloadProgress&)> onProgress);

// "SITE: ADDRESS: reason" for every row whose picture failed (cancelled rows
// are not named one by one), ADDRESS in UTF-8 as printed.
[[nodiscard]] std::vector<std::string> DownloadMessages(std::span<const SiteRun> runs,
                                                        const DownloadSummary& summary);

// The file (saved or skipped) or the error of each row, for --json.
[[nodiscard]] std::vector<RowFile> RowFiles(const DownloadSummary& summary);

// The progress line for a terminal: "12/60 qq-3-title.jpg".
[[nodiscard]] std::string ProgressText(const DownloadProgress& progress);

}  // namespace raziriz::cli
