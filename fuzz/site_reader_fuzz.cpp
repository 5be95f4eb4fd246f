// The site reader (RunSite over SavedPages) fed pages taken from the input, for
// every site of the built-in table: no crash, and a run that tells what it did.
// - Every page of the site has its outcome, in page order, as fetched from its
//   saved name with its size; the rows it claims are the rows written into the
//   list, each row written in the four columns only, with its platform.
// - Rows are bounded: a page gives at most one row per byte (plus one).
// - A page whose block was not found, or on which no slide was found, adds no
//   row; a page that adds rows found slides.
// - Titles of a page with a title limit stay under it (marker and two-pattern
//   pages).
// - A second run over the same pages, on a fresh list, writes the same rows and
//   tells the same outcomes (the window's shared matcher is reused between them).
// - So does a run over the same pages handed over in pieces, as a fetched body
//   arrives (pieces of 1, 7 or 4096 bytes, by the switches).
//
// Input: one byte of switches and the site's number, then one page per page of
// the site (the last takes the rest). With the "block" switch each page is put
// between the site's block markers, with the "markers" switch its image and title
// markers are put around pieces of it, so that the extraction has something to cut.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sources/poster_list.h"
#include "sources/site_reader.h"
#include "sources/site_rules.h"
#include "sources/source_kit.h"
#include "text/charset.h"

namespace raziriz {
namespace {

// Keeps what a run writes and stops the run at a write it should not make.
class CheckingList final : public PosterList {
 public:
  void Clear() override {
    rows_.clear();
    ++clears_;
  }
  int AppendRow() override {
    rows_.emplace_back();
    return static_cast<int>(rows_.size()) - 1;
  }
  void SetCell(int row, int column, std::string_view text) override {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) fuzz::Mismatch("a cell written to a missing row");
    if (column < kNumberColumn || column > kImageColumn) fuzz::Mismatch("a cell written outside the four columns");
    std::string& cell = rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)];
    if (!cell.empty()) fuzz::Mismatch("a cell written twice");
    cell = text;
  }
  struct Row {
    std::string cells[4];
    bool operator==(const Row&) const = default;
  };
  [[nodiscard]] const std::vector<Row>& rows() const { return rows_; }
  [[nodiscard]] int clears() const { return clears_; }

 private:
  std::vector<Row> rows_;
  int clears_ = 0;
};

// A marker in the bytes the page comes in: GBK for a page read as it comes,
// UTF-8 otherwise.
std::string InPageBytes(const SiteRules& site, std::string_view utf8) {
  return site.charset == CharsetStep::None ? GbkFromUtf8(utf8) : std::string(utf8);
}

// `page` with the markers of `rules` put around pieces of it.
std::string WithMarkers(const SiteRules& site, const PageRules& rules, const std::string& page) {
  std::string out;
  const std::size_t piece = page.size() / 4 + 1;
  for (std::size_t at = 0, k = 0; at < page.size(); at += piece, ++k) {
    const std::string_view text = std::string_view(page).substr(at, piece);
    if (k % 2 == 0) {
      out += InPageBytes(site, rules.imageStart) + std::string(text) + InPageBytes(site, rules.imageEnd);
    } else {
      out += InPageBytes(site, rules.titleStart) + std::string(text) + InPageBytes(site, rules.titleEnd);
    }
  }
  return out;
}

bool SameOutcome(const PageOutcome& a, const PageOutcome& b) {
  return a.address == b.address && a.fetched == b.fetched && a.status == b.status && a.failure == b.failure &&
         a.bytes == b.bytes && a.blockFound == b.blockFound && a.slidesFound == b.slidesFound && a.rows == b.rows &&
         a.searchCutShort == b.searchCutShort;
}

}  // namespace
}  // namespace raziriz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace raziriz;
  FuzzedDataProvider input(data, size);
  const auto switches = input.ConsumeIntegral<std::uint8_t>();
  const SiteTable& table = BuiltInSites();
  SiteRules site = table[input.ConsumeIntegralInRange<std::size_t>(0, table.size() - 1)];
  // The pause between pages keeps a window alive on the network; it has no part in reading.
  site.pauseBetweenPagesMs = 0;
  std::vector<SavedPages::Saved> saved;
  for (std::size_t i = 0; i < site.pages.size(); ++i) {
    std::string page = i + 1 < site.pages.size() ? input.ConsumeRandomLengthString(4096)
                                                 : input.ConsumeRemainingBytesAsString();
    const PageRules& rules = site.pages[i];
    if ((switches & 2) && rules.kind == ExtractionKind::Markers) page = WithMarkers(site, rules, page);
    if (switches & 1) page = InPageBytes(site, rules.blockStart) + page + InPageBytes(site, rules.blockEnd);
    saved.push_back({"page " + std::to_string(i + 1), std::move(page)});
  }
  fuzz::DescribeInput([&] {
    std::fprintf(stderr, "site %s\n", site.name.c_str());
    for (const auto& page : saved) fuzz::PrintEscaped(page.name.c_str(), page.bytes);
  });

  CheckingList list;
  SavedPages pages(saved);
  const RunOutcome run = RunSite(site, list, pages);
  if (!run.ran) fuzz::Mismatch("a run on a list nobody fills did not run");
  if (run.pages.size() != site.pages.size()) fuzz::Mismatch("not one outcome per page");
  if (list.clears() != (site.clearing == Clearing::BeforePages ? 1 : 0)) fuzz::Mismatch("the list cleared otherwise");
  const Text platform = GbkFromUtf8(site.platform);
  std::size_t row = 0;
  for (std::size_t i = 0; i < run.pages.size(); ++i) {
    const PageOutcome& outcome = run.pages[i];
    const PageRules& rules = site.pages[i];
    if (!outcome.fetched || outcome.address != saved[i].name || outcome.bytes != saved[i].bytes.size() ||
        outcome.status != 0 || !outcome.failure.empty()) {
      fuzz::Mismatch("a saved page's outcome tells otherwise of how it was read");
    }
    if (outcome.rows < 0 || static_cast<std::size_t>(outcome.rows) > saved[i].bytes.size() + 1) {
      fuzz::Mismatch("more rows than the page has bytes");
    }
    if (outcome.rows > 0 && (!outcome.blockFound || !outcome.slidesFound)) {
      fuzz::Mismatch("rows from a page without its block or slides");
    }
    const std::size_t end = row + static_cast<std::size_t>(outcome.rows);
    if (end > list.rows().size()) fuzz::Mismatch("a page claims more rows than the list holds");
    for (; row < end; ++row) {
      const auto& cells = list.rows()[row].cells;
      if (cells[kPlatformColumn] != platform || cells[kNumberColumn].empty()) {
        fuzz::Mismatch("a row without its number or platform");
      }
      if (rules.maxTitleLength > 0 && rules.kind != ExtractionKind::SlidePattern &&
          cells[kTitleColumn].size() >= static_cast<std::size_t>(rules.maxTitleLength)) {
        fuzz::Mismatch("a title over the page's limit");
      }
    }
  }
  if (row != list.rows().size()) fuzz::Mismatch("rows no page claims");

  CheckingList again;
  SavedPages samePages(saved);
  const RunOutcome second = RunSite(site, again, samePages);
  if (again.rows() != list.rows()) fuzz::Mismatch("a second run wrote other rows");
  for (std::size_t i = 0; i < run.pages.size(); ++i) {
    if (!SameOutcome(run.pages[i], second.pages[i])) fuzz::Mismatch("a second run told another outcome");
  }

  static constexpr std::size_t kPieces[] = {1, 7, 4096};
  CheckingList inPieces;
  SavedPages piecePages(saved, kPieces[(switches >> 2) % 3]);
  const RunOutcome third = RunSite(site, inPieces, piecePages);
  if (inPieces.rows() != list.rows()) fuzz::Mismatch("pages read in pieces gave other rows");
  for (std::size_t i = 0; i < run.pages.size(); ++i) {
    if (!SameOutcome(run.pages[i], third.pages[i])) fuzz::Mismatch("a page read in pieces told another outcome");
  }
  return 0;
}
