#pragma once
// Every site as data: one description per site (its pages, how they are fetched,
// decoded and cut, and how rows are made from what was cut), the built-in table
// of the nine sites, the markers of the maker's poster page and of the visit
// counter, and the table the program currently runs on.
//
// Texts here are UTF-8, as written in the code and in a rules file; the reader
// turns markers and patterns into GBK when it runs them.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sources/sources.h"

namespace raziriz {

// Which HTTP client fetches a site's pages.
enum class HttpClient {
  Web,     // WebRequest: the body comes back as bytes, decoded by the charset step
  Direct,  // DirectHttpRequest: the client decodes by the page's declared charset itself
};

// How a page's bytes become GBK text.
enum class CharsetStep {
  FromUtf8,  // the page is UTF-8 and converted
  None,      // the page is GBK already and read as it comes
  Declared,  // decoded by the charset the page's meta tag declares (the direct client's decoding)
};

// How slides are found on a page.
enum class ExtractionKind {
  Markers,       // an image marker pair and a title marker pair over the block
  SlidePattern,  // one pattern; each match gives a slide's image and title groups
  TwoPatterns,   // an image pattern and a title pattern, each collected into a list
};

// How an image address, once built, becomes the text of the address column.
enum class AddressCompletion {
  Unchanged,
  HttpsColon,     // "https:" + address, for addresses written as //host/path
  HttpsSlashes,   // "https://" + address, for addresses cut after their //
  DecodeEscapes,  // script escapes such as \u002F decoded
};

// How the titles pair with the image addresses when they come as two lists.
enum class Pairing {
  SameNumber,  // one row per image address k, with title k (empty past the titles' end)
  // Two-patterns pages only. Titles are read one match behind: match j - 1 for j = 1 .. count, so the
  // first read is empty, empty titles are skipped and the last match is never
  // read; one row per title k, with image address k + 1.
  TitleWithNextImage,
};

// What goes into the number column.
enum class Numbering {
  RunCounter,           // 1 for the first row of the run, counting on across pages
  PageCounter,          // from 1 again on every page
  ListPosition,         // the row's 0-based position in the list
  ListPositionPlusOne,  // the position plus one: numbers run on after earlier rows
};

// When the site's list is emptied.
enum class Clearing {
  Never,        // every run appends after the rows already there
  BeforePages,  // once per run, before the first page (a one-page site: before the run)
};

// One page of a site, read in the site's page order.
struct PageRules {
  std::string path{};  // path and query after the origin; "" asks for the bare host
  int method = 0;    // 0 GET, 1 POST
  // The carousel block; both empty: the whole page is searched.
  std::string blockStart{};
  std::string blockEnd{};
  ExtractionKind kind = ExtractionKind::Markers;
  // Markers: the image and title marker pairs.
  std::string imageStart{};
  std::string imageEnd{};
  std::string titleStart{};
  std::string titleEnd{};
  // SlidePattern: `pattern`; TwoPatterns: `imagePattern` and `titlePattern`.
  std::string pattern{};
  std::string imagePattern{};
  std::string titlePattern{};
  int imageGroup = 1;  // capture group of the image address, from 1
  int titleGroup = 1;  // capture group of the title, from 1
  // Around every image address found (TwoPatterns): what the pattern cut off.
  std::string imagePrefix{};
  std::string imageSuffix{};
  // Titles of this many bytes (GBK) or more are dropped; 0 keeps every title.
  int maxTitleLength = 0;

  bool operator==(const PageRules&) const = default;
};

// One site: everything a run of its source needs.
struct SiteRules {
  std::string name{};    // the command line's name, "qq"; not part of the description itself
  std::string origin{};  // scheme and host, "https://v.qq.com"
  std::vector<PageRules> pages{};
  HttpClient client = HttpClient::Web;
  CharsetStep charset = CharsetStep::FromUtf8;
  AddressCompletion completion = AddressCompletion::Unchanged;
  bool emptyAddressStaysEmpty = false;  // a missing or empty address is written empty, not completed
  Pairing pairing = Pairing::SameNumber;
  bool addressBeforeTitle = false;  // cells written 0, 1, 3, 2 instead of 0, 1, 2, 3
  Numbering numbering = Numbering::RunCounter;
  Clearing clearing = Clearing::BeforePages;
  int pauseBetweenPagesMs = 0;  // a pause that keeps the window alive, between two pages
  bool pumpBeforeFetch = false;  // window events processed before each page's request
  bool pumpPerMatch = false;     // ... while each match is read out
  bool pumpBeforeRow = false;    // ... at the start of every row
  SourceThread thread = SourceThread::Window;  // a window-thread run uses the shared matcher
  std::string platform{};  // the platform column's text

  bool operator==(const SiteRules&) const = default;
};

// The sites in tab order.
using SiteTable = std::vector<SiteRules>;

// The nine sites as the program knows them.
[[nodiscard]] const SiteTable& BuiltInSites();

// The site named `name` in `table`, or nullptr.
[[nodiscard]] const SiteRules* FindSite(const SiteTable& table, std::string_view name);

// The table the sources run on: the built-in one until UseSites replaces it.
[[nodiscard]] std::shared_ptr<const SiteTable> ActiveSites();

// Makes `table` the one the sources run on, and its threads the ones the window
// starts them on. Meant for the program's start, before any source runs; `table`
// holds the nine sites of the built-in table, in its order.
void UseSites(SiteTable table);

// The markers of the maker's poster page (UTF-8).
struct HomeFeedMarkers {
  std::string_view imageStart = "data-srcset=\"";
  std::string_view imageEnd = "\"";
  std::string_view titleStart = "<p style=\"text-align: center;\">";
  std::string_view paragraphEnd = "</p>";
  std::size_t maxTitleLength = 20;  // titles of 20 bytes or more are dropped without a gap
  std::string_view updateStart = "<p>更新地址：";
  std::string_view announcementStart = "<p>软件公告：";
  std::string_view versionStart = "<p>软件版本：";
};
inline constexpr HomeFeedMarkers kHomeFeedMarkers{};

// The markers of the visit-counter page (UTF-8): each count runs from its label
// to the "&#10;" that begins the next line.
struct VisitCounterMarkers {
  std::string_view todayStart = "今日访问：";
  std::string_view todayEnd = "&#10;累计访问";
  std::string_view yesterdayStart = "昨日访问：";
  std::string_view yesterdayEnd = "&#10;今日访问";
  std::string_view totalStart = "累计访问：";
  std::string_view totalEnd = "&#10;点击申请计数器";
};
inline constexpr VisitCounterMarkers kVisitCounterMarkers{};

}  // namespace raziriz
