#include "sources/site_reader.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/direct_http.h"
#include "net/web_request.h"
#include "sources/source_kit.h"
#include "text/bytes.h"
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

// The part of the page the extraction searches: GBK text, or for a pattern page
// whose UTF-8 text converts to GBK without loss that UTF-8 text itself, which
// the matcher searches as its GBK form of `gbkLength` bytes: the same rows
// without converting the page and back.
struct PageText {
  Text gbk{};                    // when `utf8` is null
  std::shared_ptr<Text> utf8{};  // lossless UTF-8
  std::size_t gbkLength = 0;
};

// Whether a block marker (UTF-8) finds in lossless UTF-8 text exactly what its
// GBK form finds in the GBK text: non-empty, lossless itself, and free of the
// quote placeholder that TextBetween reads as a double quote. Character for
// character the two texts then hold the same, and either search only matches at
// character boundaries.
bool IsPlainMarker(std::string_view marker) {
  return !marker.empty() && LosslessGbkLength(marker) && marker.find("#引号") == std::string_view::npos;
}

// A pattern page's body read as UTF-8 text undecoded: `bytes` after a leading
// byte-order mark (which conversion drops) up to the first zero byte (where
// text ends), taken over when that is non-empty and converts without loss.
// Nothing (and `bytes` untouched) otherwise. `scan`, when given, has checked
// `bytes` as they arrived.
std::optional<PageText> LosslessPageText(const PageRules& page, Bytes& bytes, LosslessGbkScan* scan = nullptr) {
  if (page.kind == ExtractionKind::Markers) return std::nullopt;
  const std::size_t skip = std::string_view(bytes).starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::optional<LosslessLengths> lengths = skip == 0 && scan != nullptr
                                                     ? scan->Finish(bytes)
                                                     : LosslessGbkLengthToZero(std::string_view(bytes).substr(skip));
  if (!lengths || lengths->textBytes == 0) return std::nullopt;
  bytes.resize(skip + lengths->textBytes);
  bytes.erase(0, skip);
  return PageText{.gbk = {}, .utf8 = std::make_shared<Text>(std::move(bytes)), .gbkLength = lengths->gbkBytes};
}

// The part of the page the extraction searches: the block when the page has
// block markers, else the whole page text. `body` is taken over. Sets the
// outcome's blockFound, and its bytes for the direct client's raw body.
PageText SearchedText(const SiteRules& site, const PageRules& page, PageBody& body, PageOutcome& outcome) {
  const bool hasBlock = !page.blockStart.empty() || !page.blockEnd.empty();
  outcome.blockFound = true;
  if (body.gbkBlock) {
    // Cut as it came.
    outcome.blockFound = body.gbkBlock->found();
    return PageText{.gbk = body.gbkBlock->block()};
  }
  if (body.searched) {
    // Searched as it came: only the direct client's count is left to tell.
    if (body.undecodedDirect) outcome.bytes = body.searched->GbkLength();
    return PageText{};
  }
  if (body.blocked) {
    // Its block was cut as it came, and is searched as the whole page's would be.
    if (body.undecodedDirect) outcome.bytes = body.blocked->GbkLength();
    outcome.blockFound = body.blocked->found();
    const Text& block = body.blocked->block();
    if (!body.blocked->lossless()) return PageText{.gbk = block};
    return PageText{.gbk = {}, .utf8 = std::make_shared<Text>(block), .gbkLength = *LosslessGbkLength(block)};
  }
  Text text;
  if (body.decoded) {
    text = std::move(body.bytes);
  } else if (body.undecodedDirect || site.charset == CharsetStep::Declared) {
    const Text declared = direct_http::DeclaredCharset(body.bytes);
    const bool plainBlock = !hasBlock || (IsPlainMarker(page.blockStart) && IsPlainMarker(page.blockEnd));
    std::optional<PageText> lossless;
    if (EqualsIgnoringAsciiCase(declared, "utf-8") && plainBlock) lossless = LosslessPageText(page, body.bytes, body.scanned ? &body.scan : nullptr);
    if (lossless) {
      // The GBK text would be as long as the count says.
      if (body.undecodedDirect) outcome.bytes = lossless->gbkLength;
      if (!hasBlock) return std::move(*lossless);
      const auto block = BytesBetween(*lossless->utf8, page.blockStart, page.blockEnd);
      outcome.blockFound = block.has_value();
      if (!block) return PageText{};
      return PageText{.gbk = {}, .utf8 = std::make_shared<Text>(*block), .gbkLength = *LosslessGbkLength(*block)};
    }
    text = direct_http::DecodeAsDeclared(std::move(body.bytes), declared);
    if (body.undecodedDirect) outcome.bytes = text.size();
  } else if (site.charset == CharsetStep::FromUtf8) {
    // Fetched bytes count as text up to their first zero byte.
    const std::string_view bytes = UpToZero(body.bytes);
    if (hasBlock) {
      // The block is cut from the UTF-8 page with the markers in UTF-8, and
      // only the block is converted. That is the same block as the one cut
      // from the whole page converted to GBK: conversion maps character by
      // character, and a UTF-8 marker can only match at a character
      // boundary. It spares converting a page of a megabyte to read a few
      // kilobytes of it.
      const auto block = body.streamed ? (body.streamed->found() ? std::optional(body.streamed->block()) : std::nullopt)
                                       : BytesBetween(bytes, page.blockStart, page.blockEnd);
      outcome.blockFound = block.has_value();
      return PageText{.gbk = block ? TakeAsText(ConvertCharset(*block)) : Text()};
    }
    if (std::optional<PageText> lossless = LosslessPageText(page, body.bytes)) return std::move(*lossless);
    text = TakeAsText(ConvertCharset(bytes));
  } else {
    body.bytes.resize(UpToZero(body.bytes).size());
    text = std::move(body.bytes);
  }
  if (!hasBlock) return PageText{.gbk = std::move(text)};
  const Text start = GbkFromUtf8(page.blockStart);
  const Text end = GbkFromUtf8(page.blockEnd);
  PageText block{.gbk = TextBetween(text, start, end)};
  outcome.blockFound = !block.gbk.empty() || HasBlock(text, start, end);
  return block;
}

// Runs `pattern` (UTF-8, as the rules write it) over the page text, or takes
// the result of its search while the page arrived (`streamed`, pattern
// `index`).
void Search(RegexMatcher& matcher, std::string_view pattern, const PageText& text, StreamedPatternPage* streamed,
            std::size_t index) {
  if (streamed != nullptr) {
    matcher.Adopt(streamed->TakeSearch(index));
    return;
  }
  const Text gbkPattern = GbkFromUtf8(pattern);
  if (text.utf8) {
    matcher.ExecuteOnUtf8(gbkPattern, text.utf8, text.gbkLength);
  } else {
    matcher.Execute(gbkPattern, text.gbk);
  }
}

// Group `group` of every match of `pattern` in `text`, read out at once so
// that events let in afterwards (which may run another source on a shared
// matcher) cannot change them.
std::vector<Text> GroupTexts(RegexMatcher& matcher, std::string_view pattern, const PageText& text,
                             StreamedPatternPage* streamed, std::size_t index, int group, PageOutcome& outcome) {
  Search(matcher, pattern, text, streamed, index);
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
std::vector<Slide> FindSlides(const SiteRules& site, const PageRules& page, const PageText& text,
                              StreamedPatternPage* streamed, RunState& state, PageOutcome& outcome) {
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
    Search(matcher, page.pattern, text, streamed, 0);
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
    // Marker pages are always searched as GBK.
    TextBetweenAll(text.gbk, GbkFromUtf8(page.imageStart), GbkFromUtf8(page.imageEnd), images);
    TextBetweenAll(text.gbk, GbkFromUtf8(page.titleStart), GbkFromUtf8(page.titleEnd), titles,
                   {.maxLength = maxTitle});
    if (!prefix.empty() || !suffix.empty()) {
      for (Text& image : images) image = built(image);
    }
    outcome.slidesFound = !images.empty() || !titles.empty();
  } else {
    RegexMatcher& matcher = MatcherFor(site, state);
    const std::vector<Text> imageTexts =
        GroupTexts(matcher, page.imagePattern, text, streamed, 0, page.imageGroup, outcome);
    for (const Text& image : imageTexts) {
      if (site.pumpPerMatch) PumpEvents();
      images.push_back(built(image));
    }
    const std::vector<Text> titleTexts =
        GroupTexts(matcher, page.titlePattern, text, streamed, 1, page.titleGroup, outcome);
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
  const PageText text = SearchedText(site, page, body, outcome);
  const std::vector<Slide> slides = FindSlides(site, page, text, body.searched.get(), state, outcome);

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

// Sets up the filters that read `page` while its body arrives, where the reader
// needs only part of it: the block of a UTF-8 page read by marker pairs over
// it, or the pattern searches of a page read whole and decoded by its declared
// charset (`declaredReading`). Sets `scanned` for other pattern pages read that
// way, whose lossless check then runs as they arrive.
void PrepareFilters(const SiteRules& site, const PageRules& page, bool declaredReading, PageBody& body) {
  const bool hasBlock = !page.blockStart.empty() || !page.blockEnd.empty();
  if (!declaredReading) {
    if (site.charset == CharsetStep::FromUtf8 && !page.blockStart.empty() && !page.blockEnd.empty()) {
      body.streamed.emplace(page.blockStart, page.blockEnd);
    } else if (site.charset == CharsetStep::None && !page.blockStart.empty() && !page.blockEnd.empty() &&
               page.blockStart.find("#引号") == std::string::npos && page.blockEnd.find("#引号") == std::string::npos) {
      body.gbkBlock.emplace(GbkFromUtf8(page.blockStart), GbkFromUtf8(page.blockEnd));
    }
    return;
  }
  if (page.kind == ExtractionKind::SlidePattern && !hasBlock) {
    body.searched = std::make_unique<StreamedPatternPage>(std::vector<std::string>{page.pattern});
  } else if (page.kind == ExtractionKind::TwoPatterns && !hasBlock) {
    body.searched =
        std::make_unique<StreamedPatternPage>(std::vector<std::string>{page.imagePattern, page.titlePattern});
  } else if (page.kind != ExtractionKind::Markers && IsPlainMarker(page.blockStart) && IsPlainMarker(page.blockEnd)) {
    body.blocked = std::make_unique<StreamedBlockPage>(page.blockStart, page.blockEnd);
  }
  body.scanned = page.kind != ExtractionKind::Markers && !body.searched && !body.blocked;
}

// The filter the body goes to, if any.
BodyFilter* FilterOf(PageBody& body) {
  if (body.streamed) return &*body.streamed;
  if (body.gbkBlock) return &*body.gbkBlock;
  if (body.blocked) return body.blocked.get();
  return body.searched.get();
}

// Ends the body's filters once the body is all there: a page the searches
// could not read as it came (not declared as UTF-8) goes back to `bytes`.
void FinishFilters(PageBody& body) {
  if (body.searched && !body.searched->Finish()) {
    body.bytes = body.searched->TakeBody();
    body.searched.reset();
  }
  if (body.blocked && !body.blocked->Finish()) {
    body.bytes = body.blocked->TakeBody();
    body.blocked.reset();
    // The whole page is checked afresh when it is read.
  }
}

}  // namespace

PageBody FetchedPages::Page(const SiteRules& site, std::size_t index) {
  const PageRules& page = site.pages.at(index);
  PageBody body;
  body.outcome.address = PageAddress(site.origin, page.path, options_);
  std::string transferError;
  // The direct client's body comes raw, read by the charset it declares.
  PrepareFilters(site, page, site.client == HttpClient::Direct, body);
  if (site.client == HttpClient::Web) {
    int status = 0;
    body.bytes = WebRequest(body.outcome.address, {.method = page.method,
                                                   .statusCode = &status,
                                                   .transferError = &transferError,
                                                   .bodyFilter = FilterOf(body)});
    body.outcome.status = status;
    body.outcome.fetched = status != 0;
    if (status == 0) body.outcome.failure = transferError.empty() ? "no response" : transferError;
  } else {
    Text statusText;
    Text headers;
    // The body comes raw: the reader decodes it only where it must.
    (void)DirectHttpRequest(body.outcome.address, {.method = page.method,
                                                   .responseHeaders = &headers,
                                                   .statusText = &statusText,
                                                   .transferError = &transferError,
                                                   .responseBody = &body.bytes,
                                                   .decodeBody = false,
                                                   .bodyScan = body.scanned ? &body.scan : nullptr,
                                                   .bodyFilter = FilterOf(body)});
    body.undecodedDirect = true;
    // Only a response has headers: a failing step's numbered message ("711 ...")
    // would otherwise read as a status code.
    body.outcome.fetched = !headers.empty();
    body.outcome.status = body.outcome.fetched ? StatusCode(statusText) : 0;
    // libcurl's words where the exchange ran; the client's numbered message for
    // a step before it (an address it cannot parse).
    if (!body.outcome.fetched) body.outcome.failure = transferError.empty() ? Utf8FromGbk(statusText) : transferError;
  }
  FinishFilters(body);
  body.outcome.bytes = body.streamed    ? body.streamed->bytes()
                       : body.gbkBlock ? body.gbkBlock->bytes()
                                       : body.bytes.size();
  return body;
}

PageBody SavedPages::Page(const SiteRules& site, std::size_t index) {
  PageBody body;
  if (index >= pages_.size()) {
    body.outcome.failure = "no saved page";
    return body;
  }
  body.outcome.address = pages_[index].name;
  body.outcome.fetched = true;
  body.outcome.bytes = pages_[index].bytes.size();
  if (pieceBytes_ > 0) {
    PrepareFilters(site, site.pages.at(index), site.charset == CharsetStep::Declared, body);
    if (BodyFilter* filter = FilterOf(body)) {
      // Handed over piece by piece, as a fetch delivers it.
      const std::string_view bytes = pages_[index].bytes;
      for (std::size_t at = 0; at < bytes.size(); at += pieceBytes_) filter->Take(bytes.substr(at, pieceBytes_));
      pages_[index].bytes = Bytes();
      FinishFilters(body);
      return body;
    }
    body.scanned = false;
  }
  body.bytes = std::move(pages_[index].bytes);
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
