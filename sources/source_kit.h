#pragma once
// What the reader and the sources' entry points share: page addresses, address
// completion, row writing helpers and the guard against a second run on a list
// that is still being filled.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "sources/poster_list.h"
#include "sources/site_rules.h"
#include "sources/sources.h"
#include "text/text.h"

namespace raziriz {

// The list columns, numbered as the list numbers them.
inline constexpr int kNumberColumn = 0;
inline constexpr int kPlatformColumn = 1;
inline constexpr int kTitleColumn = 2;
inline constexpr int kImageColumn = 3;

// `siteOrigin` ("https://www.pptv.com") followed by `pathAndQuery`; with a
// non-empty options.baseUrl that base (trailing slashes dropped) takes the place
// of the origin. PageAddress("https://a.com", "/x?y=1", {"http://127.0.0.1:9"})
// is "http://127.0.0.1:9/x?y=1".
[[nodiscard]] std::string PageAddress(std::string_view siteOrigin, std::string_view pathAndQuery,
                                      const SourceOptions& options);

// `address` completed as `completion` says.
[[nodiscard]] Text CompleteAddress(AddressCompletion completion, std::string_view address);

// Member `oneBasedIndex` of `items`, or empty text past its end: a slide whose
// title (or image) the page did not give shows an empty cell.
[[nodiscard]] std::string_view ItemOrEmpty(const TextArray& items, std::size_t oneBasedIndex);

// Writes the cells of row `row` in the order given (the order is part of what a
// list observes). A negative row, a list that refused the row, writes nothing.
struct Cell {
  int column;
  std::string_view text;
};
void WriteCells(PosterList& list, int row, std::initializer_list<Cell> cells);

// Marks `list` as being filled for the guard's lifetime. A second run on the same
// list while the first is still going (a nested press from event processing, or
// a second worker thread) gets acquired() == false and must return at once, so
// two runs never interleave their rows in one list.
class ListRunGuard {
 public:
  explicit ListRunGuard(const PosterList& list);
  ~ListRunGuard();
  ListRunGuard(const ListRunGuard&) = delete;
  ListRunGuard& operator=(const ListRunGuard&) = delete;
  [[nodiscard]] bool acquired() const { return acquired_; }

 private:
  const PosterList* list_;
  bool acquired_;
};

// Makes the thread of every source in AllSources() the one `table` gives its
// site (sites `table` lacks keep theirs). Called by UseSites only.
void SetSourceThreads(const SiteTable& table);

}  // namespace raziriz
