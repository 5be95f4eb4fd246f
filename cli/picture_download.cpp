/*
 * Turns the rows of finished site runs into picture rows for the download engine, then turns its
 * summary back into failure messages, --json file entries and a progress line. Nothing but
 * position links a summary row to a printed row: pictures are built run by run and row by row, and
 * DownloadMessages and RowFiles walk the summary in that same order.
 */
#include "cli/picture_download.h"

#include <utility>

#include "text/charset.h"

namespace raziriz::cli {

PictureRow PictureRowFor(const PosterRow& row, std::string_view site, std::string_view scheme) {
  PictureRow picture{.platform = row.platform.empty() ? Text(site) : row.platform,
                     .number = row.number,
                     .title = row.title,
                     .imageUrl = row.imageUrl};
  if (picture.imageUrl.starts_with("//") && !scheme.empty()) picture.imageUrl.insert(0, std::string(scheme) + ":");
  return picture;
}

DownloadSummary DownloadRunPictures(std::span<const SiteRun> runs, const std::filesystem::path& folder,
                                    const std::atomic<bool>* cancel,
                                    std::function<void(const DownloadProgress&)> onProgress) {
  std::vector<PictureRow> pictures;
  for (const SiteRun& run : runs) {
    // One picture per row, in printed order, so picture i is printed row i.
    for (const PosterRow& row : run.rows) pictures.push_back(PictureRowFor(row, run.site, run.scheme));
  }
  DownloadOptions options;
  options.cancel = cancel;
  options.onProgress = std::move(onProgress);
  return DownloadPictures(pictures, folder, options);
}

std::vector<std::string> DownloadMessages(std::span<const SiteRun> runs, const DownloadSummary& summary) {
  std::vector<std::string> messages;
  // `i` counts rows across every run, keeping the summary's flat list aligned with each run's
  // rows; rows past a shorter summary are skipped.
  std::size_t i = 0;
  for (const SiteRun& run : runs) {
    for (const PosterRow& row : run.rows) {
      if (i < summary.rows.size() && summary.rows[i].status == SaveStatus::Failed) {
        // Rows hold GBK, so the address is converted to read as it was printed.
        messages.push_back(run.site + ": " + Utf8FromGbk(row.imageUrl) + ": " + summary.rows[i].reason);
      }
      ++i;
    }
  }
  return messages;
}

std::vector<RowFile> RowFiles(const DownloadSummary& summary) {
  std::vector<RowFile> files;
  files.reserve(summary.rows.size());
  for (const SaveResult& result : summary.rows) {
    // A skipped picture still has its file, so --json names it like a saved one; every other
    // status reports its reason as the error.
    if (result.status == SaveStatus::Saved || result.status == SaveStatus::Skipped) {
      files.push_back({.file = result.file.string(), .error = {}});
    } else {
      files.push_back({.file = {}, .error = result.reason});
    }
  }
  return files;
}

std::string ProgressText(const DownloadProgress& progress) {
  return std::to_string(progress.done) + "/" + std::to_string(progress.total) + " " + std::string(progress.name);
}

}  // namespace raziriz::cli
