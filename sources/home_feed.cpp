/*
 * Fetches the maker's poster page and the visit-counter page, converts their UTF-8 bodies to GBK,
 * and cuts fields out between the marker pairs of kHomeFeedMarkers and kVisitCounterMarkers.
 * FetchHomeFeed runs WebRequest and records the exchange in a PageOutcome, then passes the body
 * through ParseHomeFeedBody to ParseHomeFeed. CountHomeFeed and LoadHomeFeedRows then read the
 * resulting HomeFeed: the first fills in a report, the second fills a three-column list. Parsing
 * searches GBK text, so each parser converts its markers from UTF-8 once, into function-local
 * statics.
 */
#include "sources/home_feed.h"

#include <string>

#include "net/web_request.h"
#include "sources/site_rules.h"
#include "text/charset.h"
#include "text/extract.h"

namespace raziriz {
namespace {

// The page text of a UTF-8 page fetched with POST and no body.
Text FetchPageText(std::string_view url) { return TakeAsText(ConvertCharset(WebRequest(url, {.method = 1}))); }

}  // namespace

HomeFeed ParseHomeFeed(std::string_view pageText) {
  const HomeFeedMarkers& markers = kHomeFeedMarkers;
  // Converted on the first call and kept for every later one, since the searched page text is GBK.
  static const Text kImageStart = GbkFromUtf8(markers.imageStart);
  static const Text kImageEnd = GbkFromUtf8(markers.imageEnd);
  static const Text kTitleStart = GbkFromUtf8(markers.titleStart);
  static const Text kParagraphEnd = GbkFromUtf8(markers.paragraphEnd);
  static const Text kUpdateStart = GbkFromUtf8(markers.updateStart);
  static const Text kAnnouncementStart = GbkFromUtf8(markers.announcementStart);
  static const Text kVersionStart = GbkFromUtf8(markers.versionStart);

  HomeFeed feed;
  TextBetweenAll(pageText, kImageStart, kImageEnd, feed.posterAddresses);
  TextBetweenAll(pageText, kTitleStart, kParagraphEnd, feed.titles, {.maxLength = markers.maxTitleLength});
  // Each call searches the whole page from its own start marker, so the order of these paragraphs
  // on the page does not matter.
  feed.updateAddress = TextBetween(pageText, kUpdateStart, kParagraphEnd);
  feed.announcement = TextBetween(pageText, kAnnouncementStart, kParagraphEnd);
  feed.latestVersion = TextBetween(pageText, kVersionStart, kParagraphEnd);
  return feed;
}

HomeFeed ParseHomeFeedBody(std::string_view body) { return ParseHomeFeed(TakeAsText(ConvertCharset(body))); }

HomeFeed FetchHomeFeed(std::string_view url) {
  PageOutcome ignored;
  return FetchHomeFeed(url, ignored);
}

HomeFeed FetchHomeFeed(std::string_view url, PageOutcome& outcome) {
  // Reset first, so no field from an earlier use of the same outcome survives.
  outcome = PageOutcome{};
  outcome.address = std::string(url);
  int status = 0;
  const Bytes body = WebRequest(url, {.method = 1, .statusCode = &status, .transferError = &outcome.failure});
  outcome.status = status;
  // A status of 0 means no response came: WebRequest's own message stays in failure, and "no
  // response" is used only when it gave none.
  outcome.fetched = status != 0;
  if (!outcome.fetched && outcome.failure.empty()) outcome.failure = "no response";
  outcome.bytes = body.size();
  // Parsed whatever the fetch returned; a failed fetch does not stop the parse or the count.
  HomeFeed feed = ParseHomeFeedBody(body);
  CountHomeFeed(feed, outcome);
  return feed;
}

void CountHomeFeed(const HomeFeed& feed, PageOutcome& outcome) {
  outcome.blockFound = true;
  // Titles count here but not in rows, so a page with titles and no addresses gives slidesFound
  // true with 0 rows.
  outcome.slidesFound = !feed.posterAddresses.empty() || !feed.titles.empty();
  outcome.rows = static_cast<int>(feed.posterAddresses.size());
}

void LoadHomeFeedRows(PosterList& list, const HomeFeed& feed) {
  for (std::size_t i = 0; i < feed.posterAddresses.size(); ++i) {
    const int row = list.AppendRow();
    list.SetCell(row, 0, std::to_string(i + 1));
    list.SetCell(row, 2, feed.posterAddresses[i]);
    // With 3 addresses and 2 titles the rows are numbered "1", "2", "3", and the third gets an
    // empty title.
    list.SetCell(row, 1, i < feed.titles.size() ? std::string_view(feed.titles[i]) : std::string_view());
  }
}

VisitCounts ParseVisitCounts(std::string_view counterText) {
  const VisitCounterMarkers& markers = kVisitCounterMarkers;
  static const Text kTodayStart = GbkFromUtf8(markers.todayStart);
  static const Text kTodayEnd = GbkFromUtf8(markers.todayEnd);
  static const Text kYesterdayStart = GbkFromUtf8(markers.yesterdayStart);
  static const Text kYesterdayEnd = GbkFromUtf8(markers.yesterdayEnd);
  static const Text kTotalStart = GbkFromUtf8(markers.totalStart);
  static const Text kTotalEnd = GbkFromUtf8(markers.totalEnd);

  VisitCounts counts;
  counts.today = TextBetween(counterText, kTodayStart, kTodayEnd);
  counts.yesterday = TextBetween(counterText, kYesterdayStart, kYesterdayEnd);
  counts.total = TextBetween(counterText, kTotalStart, kTotalEnd);
  return counts;
}

// The counter page goes through the same UTF-8 to GBK conversion as the poster page before it is
// cut.
VisitCounts FetchVisitCounts(std::string_view url) { return ParseVisitCounts(FetchPageText(url)); }

}  // namespace raziriz
