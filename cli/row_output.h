#pragma once
// How raziriz-posters-cli writes rows: tab-separated lines or a JSON array.

#include <span>
#include <string>
#include <vector>

#include "sources/poster_list.h"

namespace raziriz::cli {

// One line per row, number TAB platform TAB title TAB address, in UTF-8; a tab,
// a CR LF pair, a lone CR or a lone LF inside a field becomes one space.
[[nodiscard]] std::string RowLines(const std::vector<PosterRow>& rows);

// Where a row's picture went: the file saved or skipped (UTF-8 path), or why
// it could not be saved.
struct RowFile {
  std::string file;
  std::string error;
};

// A JSON array with one {number, platform, title, imageUrl} object per row, one
// object per line; bytes that are not valid UTF-8 after conversion become U+FFFD,
// so the output always parses. "[]\n" for no rows. With `files` (one per row)
// each object also carries "file", or "error" when its file is empty.
[[nodiscard]] std::string RowsJson(const std::vector<PosterRow>& rows, std::span<const RowFile> files = {});

}  // namespace raziriz::cli
