#pragma once
// How raziriz-posters-cli writes rows: tab-separated lines or a JSON array.

#include <string>
#include <vector>

#include "sources/poster_list.h"

namespace raziriz::cli {

// One line per row, number TAB platform TAB title TAB address, in UTF-8; a tab,
// a CR LF pair, a lone CR or a lone LF inside a field becomes one space.
[[nodiscard]] std::string RowLines(const std::vector<PosterRow>& rows);

// A JSON array with one {number, platform, title, imageUrl} object per row, one
// object per line; bytes that are not valid UTF-8 after conversion become U+FFFD,
// so the output always parses. "[]\n" for no rows.
[[nodiscard]] std::string RowsJson(const std::vector<PosterRow>& rows);

}  // namespace raziriz::cli
