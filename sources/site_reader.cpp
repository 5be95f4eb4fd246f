#include "sources/site_reader.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/direct_http.h"
#include "net/web_request.h"
#include "sources/source_kit.h"
#include "text/charset.h"
#include "text/event_hook.h"
#include "text/extract.h"
#include "text/regex_matcher.h"
#include "text/responsive_wait.h"
#include "text/unicode_escape.h"

namespace raziriz {
namespace {

// The leading status code of a status line's rest ("200 OK"), or 0. HTTP
// status codes lie in 100-599; the direct client's own failure messages start
// with a number of 700 and up ("711 发送请求失败!") and are not responses.
int StatusCode(std::string_view statusText) {
  if (statusText.size() < 3) return 0;
  int code = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = statusText[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  if (statusText.size() > 3 && statusText[3] != ' ') return 0;
  return code >= 100 && code <= 599 ? code : 0;
}

std::string_view UpToZero(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

// The bytes strictly between the first `startMarker` and the next `endMarker`
// after it, by plain byte search; nothing when either is missing.
std::optional<std::string_view> BytesBetween(std::string_view source, std::string_view startMarker,
                                             std::string_view endMarker) {
  const auto start = source.find(startMarker);
  if (start == std::string_view::npos) return std::nullopt;
  const auto from = start + startMarker.size();
  const auto end = source.find(endMarker, from);
  if (end == std::string_view::npos) return std::nullopt;
  return source.substr(from, end - from);
}

// Whether `text` holds `startMarker` followed by `endMarker`, as TextBetween
// searches them.
bool HasBlock(std::string_view text, std::string_view startMarker, std::string_view endMarker) {
  const int start = FindText(text, startMarker);
  if (start < 0) return false;
  return FindText(text, endMarker, start + static_cast<int>(startMarker.size())) > 0;
}

// The part of the page the extraction searches (GBK): the block when the page
// has block markers, else the whole page text. `body` is taken over.
Text SearchedText(const SiteRules& site, const PageRules& page, PageBody& body, bool& blockFound) {
  const bool hasBlock = !page.blockStart.empty() || !page.blockEnd.empty();
  blockFound = true;
  Text text;
  if (body.decoded) {
    text = std::move(body.bytes);
  } else {
    switch (site.charset) {
      case CharsetStep::FromUtf8: {
        // Fetched bytes count as text up to their first zero byte.
        const std::string_view bytes = UpToZero(body.bytes);
        if (hasBlock) {
          // The block is cut from the UTF-8 page with the markers in UTF-8, and
          // only the block is converted. That is the same block as the one cut
          // from the whole page converted to GBK: conversion maps character by
          // character, and a UTF-8 marker can only match at a character
          // boundary. It spares converting a page of a megabyte to read a few
          // kilobytes of it.
          const auto block = BytesBetween(bytes, page.blockStart, page.blockEnd);
          blockFound = block.has_value();
          return block ? TakeAsText(ConvertCharset(*block)) : Text();
        }
        text = TakeAsText(ConvertCharset(bytes));
        break;
      }
      case CharsetStep::None:
        body.bytes.resize(UpToZero(body.bytes).size());
        text = std::move(body.bytes);
        break;
      case CharsetStep::Declared:
        text = direct_http::DecodeDeclaredCharset(body.bytes);
        break;
    }
  }
  if (!hasBlock) return text;
  const Text start = GbkFromUtf8(page.blockStart);
  const Text end = GbkFromUtf8(page.blockEnd);
  Text block = TextBetween(text, start, end);
  blockFound = !block.empty() || HasBlock(text, start, end);
  return block;
}

// Group `group` of every match of `pattern` in `subject`, read out at once so
// that events let in afterwards (which may run another source on a shared
// matcher) cannot change them.
std::vector<Text> GroupTexts(RegexMatcher& matcher, std::string_view pattern, std::string_view subject, int group,
                             PageOutcome& outcome) {
  matcher.Execute(GbkFromUtf8(pattern), subject);
  outcome.searchCutShort = outcome.searchCutShort || matcher.CutShort();
  std::vector<Text> texts;
  const int count = matcher.MatchCount();
  texts.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int m = 1; m <= count; ++m) texts.push_back(matcher.SubMatchText(m, group));
  return texts;
}

struct Slide {
  Text image;
  Text title;
};

// What a run carries from page to page.
struct RunState {
  int counter = 0;  // rows written by this run
  std::optional<RegexMatcher> ownMatcher;
};

// The matcher of a run: a window-thread run uses the program's shared matcher,
// a worker-thread run one of its own (made on first use).
RegexMatcher& MatcherFor(const SiteRules& site, RunState& state) {
  if (site.thread == SourceThread::Window) return SharedMatcher();
  if (!state.ownMatcher) state.ownMatcher.emplace();
  return *state.ownMatcher;
}

// The slides of one page, in row order.
std::vector<Slide> FindSlides(const SiteRules& site, const PageRules& page, std::string_view text, RunState& state,
                              PageOutcome& outcome) {
  const Text prefix = GbkFromUtf8(page.imagePrefix);
  const Text suffix = GbkFromUtf8(page.imageSuffix);
  const auto built = [&](std::string_view image) {
    Text address = prefix;
    address.append(image);
    address.append(suffix);
    return address;
  };
  const std::size_t maxTitle = page.maxTitleLength > 0 ? static_cast<std::size_t>(page.maxTitleLength) : 0;

  std::vector<Slide> slides;
  if (page.kind == ExtractionKind::SlidePattern) {
    RegexMatcher& matcher = MatcherFor(site, state);
    matcher.Execute(GbkFromUtf8(page.pattern), text);
    outcome.searchCutShort = matcher.CutShort();
    // Read out at once: events let in before the rows may run another source
    // on a shared matcher.
    const int count = matcher.MatchCount();
    for (int m = 1; m <= count; ++m) {
      slides.push_back({built(matcher.SubMatchText(m, page.imageGroup)), matcher.SubMatchText(m, page.titleGroup)});
    }
    if (site.pumpPerMatch) {
      for (int m = 1; m <= count; ++m) PumpEvents();
    }
    outcome.slidesFound = count > 0;
    return slides;
  }

  TextArray images;
  TextArray titles;
  if (page.kind == ExtractionKind::Markers) {
    TextBetweenAll(text, GbkFromUtf8(page.imageStart), GbkFromUtf8(page.imageEnd), images);
    TextBetweenAll(text, GbkFromUtf8(page.titleStart), GbkFromUtf8(page.titleEnd), titles, {.maxLength = maxTitle});
    if (!prefix.empty() || !suffix.empty()) {
      for (Text& image : images) image = built(image);
    }
    outcome.slidesFound = !images.empty() || !titles.empty();
  } else {
    RegexMatcher& matcher = MatcherFor(site, state);
    const std::vector<Text> imageTexts = GroupTexts(matcher, page.imagePattern, text, page.imageGroup, outcome);
    for (const Text& image : imageTexts) {
      if (site.pumpPerMatch) PumpEvents();
      images.push_back(built(image));
    }
    const std::vector<Text> titleTexts = GroupTexts(matcher, page.titlePattern, text, page.titleGroup, outcome);
    const bool oneBehind = site.pairing == Pairing::TitleWithNextImage;
    for (std::size_t j = 1; j <= titleTexts.size(); ++j) {
      if (site.pumpPerMatch) PumpEvents();
      // One behind: read j - 1, where match 0 reads as empty.
      const std::size_t read = oneBehind ? j - 1 : j;
      Text title = read == 0 ? Text() : titleTexts[read - 1];
      if (oneBehind && title.empty()) continue;
      if (maxTitle > 0 && title.size() >= maxTitle) continue;
      titles.push_back(std::move(title));
    }
    outcome.slidesFound = !imageTexts.empty() || !titleTexts.empty();
  }

  if (site.pairing == Pairing::TitleWithNextImage) {
    for (std::size_t k = 1; k <= titles.size(); ++k) {
      slides.push_back({Text(ItemOrEmpty(images, k + 1)), std::move(titles[k - 1])});
    }
  } else {
    for (std::size_t k = 1; k <= images.size(); ++k) {
      slides.push_back({std::move(images[k - 1]), Text(ItemOrEmpty(titles, k))});
    }
  }
  return slides;
}

// Reads one page's body into rows; returns the page's outcome.
PageOutcome ReadPage(const SiteRules& site, const PageRules& page, PageBody body, PosterList& list,
                     RunState& state, const Text& platform) {
  PageOutcome outcome = std::move(body.outcome);
  const Text text = SearchedText(site, page, body, outcome.blockFound);
  const std::vector<Slide> slides = FindSlides(site, page, text, state, outcome);

  int pageCounter = 0;
  for (const Slide& slide : slides) {
    if (site.pumpBeforeRow) PumpEvents();
    const int row = list.AppendRow();
    ++pageCounter;
    ++state.counter;
    int number = 0;
    switch (site.numbering) {
      case Numbering::RunCounter: number = state.counter; break;
      case Numbering::PageCounter: number = pageCounter; break;
      case Numbering::ListPosition: number = row; break;
      case Numbering::ListPositionPlusOne: number = row + 1; break;
    }
    const std::string numberText = std::to_string(number);
    const Text address = site.emptyAddressStaysEmpty && slide.image.empty()
                             ? Text()
                             : CompleteAddress(site.completion, slide.image);
    if (site.addressBeforeTitle) {
      WriteCells(list, row,
                 {{kNumberColumn, numberText}, {kPlatformColumn, platform}, {kImageColumn, address},
                  {kTitleColumn, slide.title}});
    } else {
      WriteCells(list, row,
                 {{kNumberColumn, numberText}, {kPlatformColumn, platform}, {kTitleColumn, slide.title},
                  {kImageColumn, address}});
    }
  }
  outcome.rows = static_cast<int>(slides.size());
  return outcome;
}

}  // namespace

PageBody FetchedPages::Page(const SiteRules& site, std::size_t index) {
  const PageRules& page = site.pages.at(index);
  PageBody body;
  body.outcome.address = PageAddress(site.origin, page.path, options_);
  std::string transferError;
  if (site.client == HttpClient::Web) {
    int status = 0;
    body.bytes = WebRequest(body.outcome.address,
                            {.method = page.method, .statusCode = &status, .transferError = &transferError});
    body.outcome.status = status;
    body.outcome.fetched = status != 0;
    if (status == 0) body.outcome.failure = transferError.empty() ? "no response" : transferError;
  } else {
    Text statusText;
    Text headers;
    body.bytes = DirectHttpRequest(body.outcome.address, {.method = page.method,
                                                          .responseHeaders = &headers,
                                                          .statusText = &statusText,
                                                          .transferError = &transferError});
    body.decoded = true;
    // Only a response has headers: a failing step's numbered message ("711 ...")
    // would otherwise read as a status code.
    body.outcome.fetched = !headers.empty();
    body.outcome.status = body.outcome.fetched ? StatusCode(statusText) : 0;
    // libcurl's words where the exchange ran; the client's numbered message for
    // a step before it (an address it cannot parse).
    if (!body.outcome.fetched) body.outcome.failure = transferError.empty() ? Utf8FromGbk(statusText) : transferError;
  }
  body.outcome.bytes = body.bytes.size();
  return body;
}

PageBody SavedPages::Page(const SiteRules&, std::size_t index) {
  PageBody body;
  if (index >= pages_.size()) {
    body.outcome.failure = "no saved page";
    return body;
  }
  body.outcome.address = pages_[index].name;
  body.outcome.fetched = true;
  body.bytes = pages_[index].bytes;
  body.outcome.bytes = body.bytes.size();
  return body;
}

RunOutcome RunSite(const SiteRules& site, PosterList& list, PageSource& pages) {
  RunOutcome run;
  const ListRunGuard guard(list);
  if (!guard.acquired()) return run;
  run.ran = true;
  RunState state;
  const Text platform = GbkFromUtf8(site.platform);
  if (site.clearing == Clearing::BeforePages) list.Clear();
  for (std::size_t i = 0; i < site.pages.size(); ++i) {
    if (i > 0 && site.pauseBetweenPagesMs > 0) ResponsiveWait(site.pauseBetweenPagesMs, 0);
    if (site.pumpBeforeFetch) PumpEvents();
    run.pages.push_back(ReadPage(site, site.pages[i], pages.Page(site, i), list, state, platform));
  }
  return run;
}

RunOutcome RunActiveSite(std::string_view name, PosterList& list, const SourceOptions& options) {
  const std::shared_ptr<const SiteTable> table = ActiveSites();
  const SiteRules* site = FindSite(*table, name);
  if (site == nullptr) return {};
  FetchedPages pages(options);
  return RunSite(*site, list, pages);
}

}  // namespace raziriz
