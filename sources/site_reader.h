#pragma once
// The one reader of site descriptions: runs a site's description over the bytes
// of its pages and writes the rows into a list. Where the bytes come from (the
// network, files saved from a browser, a benchmark's memory) is a PageSource the
// caller hands in; the reader itself never touches the network.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/poster_list.h"
#include "sources/site_rules.h"
#include "sources/sources.h"
#include "sources/streamed_block.h"
#include "sources/streamed_patterns.h"
#include "text/charset.h"
#include "text/text.h"

namespace raziriz {

// How one page of a run went; filled by the page source (fetch) and the reader
// (the rest).
struct PageOutcome {
  std::string address;     // the page's address, or the name of the file it came from
  bool fetched = false;    // a response was read (whatever its status), or the file was read
  int status = 0;          // the HTTP status; 0 when none was read or the page came from a file
  std::string failure;     // why nothing was read (transport failure); empty when fetched
  std::size_t bytes = 0;   // the body's size as it came (the direct client's: after its decoding)
  bool blockFound = true;  // the block markers were found; true for a page without a block
  bool slidesFound = false;  // markers or patterns found at least one image address or title
  int rows = 0;              // rows this page added
  // A pattern search stopped early at the matcher's work bound (its matches so
  // far were kept). Stays false until the matcher reports that.
  bool searchCutShort = false;
};

// What a run did: whether it ran at all (a second run on a list still being
// filled does not), and one outcome per page read, in page order.
struct RunOutcome {
  bool ran = false;
  std::vector<PageOutcome> pages;
};

// A page's body as the page source delivers it.
struct PageBody {
  Bytes bytes;
  // True when the client already applied the charset step (the direct client
  // decodes by the declared charset itself); false for raw bytes.
  bool decoded = false;
  // True for the direct client's raw body, fetched without its decoding: the
  // reader decodes it by the charset it declares, as that client would, whatever
  // the site's charset step, and sets outcome.bytes to its size after that
  // decoding. A UTF-8 page that converts without loss is searched undecoded.
  bool undecodedDirect = false;
  // True when `scan` was fed the bytes as they came (a pattern page of the
  // direct client), so that the lossless check has only the rest to do.
  bool scanned = false;
  LosslessGbkScan scan;
  // Set when the page source cut the block while the page arrived (a page
  // whose block is all the reader needs), `bytes` then staying empty.
  std::optional<StreamedBlock> streamed;
  // The same for a GBK page (no charset step), when its block was found.
  std::optional<StreamedGbkBlock> gbkBlock;
  // Set when the page's patterns ran while it arrived (a pattern page of the
  // direct client declared as UTF-8), `bytes` then staying empty.
  std::unique_ptr<StreamedPatternPage> searched;
  // Set when the block of a pattern page of the direct client declared as UTF-8
  // was cut while the page arrived, `bytes` then staying empty.
  std::unique_ptr<StreamedBlockPage> blocked;
  PageOutcome outcome;  // address, fetched, status, failure and bytes filled in
};

// Where a run's pages come from.
class PageSource {
 public:
  virtual ~PageSource() = default;
  // The body of page `index` (0-based, in the site's page order) of `site`.
  // Called once per page, in order, at the moment the page is read.
  [[nodiscard]] virtual PageBody Page(const SiteRules& site, std::size_t index) = 0;
};

// Fetches each page with the site's client from its origin (or options.baseUrl).
class FetchedPages final : public PageSource {
 public:
  explicit FetchedPages(SourceOptions options) : options_(std::move(options)) {}
  [[nodiscard]] PageBody Page(const SiteRules& site, std::size_t index) override;

 private:
  SourceOptions options_;
};

// Serves bytes held in memory (pages saved to disk and read by the caller, or a
// benchmark's pages), one per page of the site in its page order; a page past
// the end reads as not fetched. Each page's bytes are handed over, not copied:
// a second run needs a fresh SavedPages. With `pieceBytes`, a page the reader
// can read as it arrives is handed to it in pieces of that many bytes, as a
// fetch would deliver it; the rows are the same either way.
class SavedPages final : public PageSource {
 public:
  struct Saved {
    std::string name;  // reported as the page's address
    Bytes bytes;
  };
  explicit SavedPages(std::vector<Saved> pages, std::size_t pieceBytes = 0)
      : pages_(std::move(pages)), pieceBytes_(pieceBytes) {}
  [[nodiscard]] PageBody Page(const SiteRules& site, std::size_t index) override;

 private:
  std::vector<Saved> pages_;
  std::size_t pieceBytes_;
};

// Runs `site` into `list`: takes the list's run guard (a list still being filled
// by another run is left alone: ran == false), clears as the site says, then for
// each page pumps events and pauses as the site says, takes the page from
// `pages` and reads it. A page that cannot be had or has no slides adds nothing;
// the next page is still read.
RunOutcome RunSite(const SiteRules& site, PosterList& list, PageSource& pages);

// The site named `name` of the active table run on the network with `options`.
RunOutcome RunActiveSite(std::string_view name, PosterList& list, const SourceOptions& options);

}  // namespace raziriz
