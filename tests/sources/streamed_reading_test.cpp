// A page the reader takes piece by piece, as a fetch delivers it, gives the rows
// and page outcomes the whole page gives: pattern pages in UTF-8 (read whole or
// by their block) that stay lossless, turn lossy somewhere, end at a zero byte
// or carry byte-order marks;
// pages in other charsets, which are held; patterns that look behind, start
// lines, match empty text or run into the work bounds; marker pages cut by
// their block.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/curl_easy.h"
#include "net/direct_http.h"
#include "sources/collecting_list.h"
#include "sources/site_reader.h"
#include "sources/site_rules.h"
#include "tests/support/loopback_server.h"
#include "text/charset.h"

namespace raziriz {
namespace {

const CurlGlobal gCurl;

const SiteRules& Site(std::string_view name) {
  const SiteRules* site = FindSite(BuiltInSites(), name);
  EXPECT_NE(site, nullptr) << name;
  return *site;
}

// Letv's rules with another slide pattern.
SiteRules WithPattern(std::string pattern, int imageGroup, int titleGroup) {
  SiteRules site = Site("letv");
  site.pages.at(0).pattern = std::move(pattern);
  site.pages.at(0).imageGroup = imageGroup;
  site.pages.at(0).titleGroup = titleGroup;
  return site;
}

struct Reading {
  std::vector<PosterRow> rows;
  std::vector<PageOutcome> pages;
};

Reading Read(const SiteRules& site, const std::vector<std::string>& bodies, std::size_t pieceBytes) {
  std::vector<SavedPages::Saved> saved;
  for (const std::string& body : bodies) saved.push_back({"page", body});
  SavedPages pages(std::move(saved), pieceBytes);
  CollectingList list;
  Reading reading;
  reading.pages = RunSite(site, list, pages).pages;
  reading.rows = list.rows();
  return reading;
}

void ExpectSameReading(const SiteRules& site, const std::vector<std::string>& bodies, const std::string& label) {
  const Reading whole = Read(site, bodies, 0);
  for (const std::size_t piece : {1u, 7u, 4096u, 70000u}) {
    SCOPED_TRACE(label + ", pieces of " + std::to_string(piece));
    const Reading pieces = Read(site, bodies, piece);
    ASSERT_EQ(pieces.rows.size(), whole.rows.size());
    for (std::size_t r = 0; r < whole.rows.size(); ++r) {
      EXPECT_EQ(pieces.rows[r].title, whole.rows[r].title) << "row " << r;
      EXPECT_EQ(pieces.rows[r].imageUrl, whole.rows[r].imageUrl) << "row " << r;
      EXPECT_EQ(pieces.rows[r].number, whole.rows[r].number) << "row " << r;
    }
    ASSERT_EQ(pieces.pages.size(), whole.pages.size());
    for (std::size_t p = 0; p < whole.pages.size(); ++p) {
      EXPECT_EQ(pieces.pages[p].bytes, whole.pages[p].bytes);
      EXPECT_EQ(pieces.pages[p].blockFound, whole.pages[p].blockFound);
      EXPECT_EQ(pieces.pages[p].slidesFound, whole.pages[p].slidesFound);
      EXPECT_EQ(pieces.pages[p].searchCutShort, whole.pages[p].searchCutShort);
      EXPECT_EQ(pieces.pages[p].rows, whole.pages[p].rows);
    }
  }
}

// Lines of ordinary markup with Chinese text, about `bytes` of them.
std::string Filler(std::size_t bytes) {
  const std::string line = "<p class=\"desc\">这是一段动人的故事，讲述了春天的到来。</p>\n";
  std::string filler;
  while (filler.size() < bytes) filler += line;
  return filler;
}

// `page` grown past several of the matcher's windows, its slides repeated
// among filler so that the reader lets go of text as it goes.
std::string Grown(const std::string& page, std::size_t bytes) {
  const std::string filler = Filler(30000);
  std::string grown;
  while (grown.size() < bytes) grown += page + filler;
  return grown;
}

// The variants of a UTF-8 page that take each path of the reading.
std::vector<std::pair<std::string, std::string>> Variants(const std::string& page) {
  const std::string big = Grown(page, 400 * 1024);
  const std::size_t late = big.size() - 2000;
  const auto insert = [](std::string text, std::size_t at, const std::string& what) {
    return text.insert(at, what);
  };
  const std::size_t firstTitle = page.find("title=\"") + 8;
  // Much filler before the slides, so that the text before a block is let go
  // while the block is awaited.
  const std::size_t body = page.find("<body>\n") + 7;
  const std::string filler = Filler(400 * 1024);
  const std::string lateSlides = insert(page, body, filler);
  const std::size_t inFiller = lateSlides.find('\n', body + 350 * 1024) + 1;
  return {
      {"as it is", page},
      {"grown", big},
      {"an emoji early", insert(big, 300, "😀")},
      {"an emoji in a title", insert(page, firstTitle, "😀")},
      {"a euro sign late", insert(big, late, "€")},
      {"malformed bytes late", insert(big, late, "\xE5\x85" "A\xFF")},
      {"a zero byte midway", insert(big, big.size() / 2, std::string(1, '\0'))},
      {"a byte-order mark", "\xEF\xBB\xBF" + page},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + page},
      {"declared in GBK", GbkFromUtf8(insert(big, big.find("utf-8"), "gbk\" x=\""))},
      {"short", page.substr(0, 900)},
      {"late slides", lateSlides},
      {"an emoji well before late slides", insert(lateSlides, inFiller, "😀")},
      {"an emoji just before late slides", insert(lateSlides, body + filler.size(), "😀")},
      {"an emoji in a late title", insert(lateSlides, filler.size() + firstTitle, "😀")},
      {"an emoji deep among late slides",
       insert(lateSlides, lateSlides.find('\n', filler.size() + firstTitle) + 1, Filler(300 * 1024) + "😀\n")},
      {"a zero byte before late slides", insert(lateSlides, inFiller, std::string(1, '\0'))},
      {"late slides cut short", lateSlides.substr(0, lateSlides.size() - 100)},
      {"empty", ""},
  };
}

TEST(StreamedReadingTest, PatternPagesGiveTheRowsOfTheWholePage) {
  for (const std::string_view name : {"qq", "letv", "youku"}) {
    const SiteRules& site = Site(name);
    const std::string page = testing::ReadFixture(std::string(name) + "/index.html");
    for (const auto& [label, body] : Variants(page)) ExpectSameReading(site, {body}, std::string(name) + ": " + label);
  }
  const SiteRules& sohu = Site("sohu");
  ExpectSameReading(sohu,
                    {testing::ReadFixture("sohu/movie.html"), Grown(testing::ReadFixture("sohu/drama.html"), 300000),
                     testing::ReadFixture("sohu/comic_lf.html")},
                    "sohu");
}

// Fetched, the same pages give the same rows, and each page's size is counted
// as the decoded page text, as the direct client counts it.
TEST(StreamedReadingTest, FetchedPagesGiveTheRowsAndSizeOfTheWholePage) {
  for (const std::string_view name : {"qq", "youku"}) {
    const SiteRules& site = Site(name);
    for (const auto& [label, body] : Variants(testing::ReadFixture(std::string(name) + "/index.html"))) {
      SCOPED_TRACE(std::string(name) + ": " + label);
      testing::LoopbackServer server;
      server.Serve("/", {.status = 200, .body = body, .contentType = "text/html", .headers = {}});
      FetchedPages fetched(SourceOptions{.baseUrl = server.BaseUrl()});
      CollectingList list;
      const RunOutcome run = RunSite(site, list, fetched);
      const Reading whole = Read(site, {body}, 0);
      ASSERT_EQ(run.pages.size(), 1u);
      EXPECT_EQ(run.pages[0].bytes,
                direct_http::DecodeAsDeclared(Bytes(body), direct_http::DeclaredCharset(body)).size());
      ASSERT_EQ(list.rows().size(), whole.rows.size());
      for (std::size_t r = 0; r < whole.rows.size(); ++r) {
        EXPECT_EQ(list.rows()[r].title, whole.rows[r].title);
        EXPECT_EQ(list.rows()[r].imageUrl, whole.rows[r].imageUrl);
      }
    }
  }
}

TEST(StreamedReadingTest, PatternsOfEveryKindGiveTheMatchesOfTheWholePage) {
  std::string page = Grown(testing::ReadFixture("letv/index.html"), 300 * 1024) + "<b>last</b> <i>never closed " +
                     std::string(3000, 'a') + "!";
  // Some of what the patterns look for also stands where the text is searched
  // while it is still incomplete.
  page.insert(page.find('\n', 100 * 1024) + 1, "<b>bold</b> ПРИВЕТ1\n");
  struct Case {
    const char* label;
    const char* pattern;
    int imageGroup;
    int titleGroup;
    std::string body;
  };
  const Case cases[] = {
      {"looks behind", "(?<=url\\()(.*?)\\);.*?title=\"(.*?)\"", 1, 2, page},
      {"starts lines", "^.*?url\\((.*?)\\).*?title=\"(.*?)\"", 1, 2, page},
      {"word boundary at a piece's edge", "\\b(a\\d)\\.jpg.*?\\b(title)", 1, 2, page},
      {"runs to the end unclosed", "<i>(.*?)</i>()", 1, 2, page},
      {"empty matches", "(x*)()", 1, 2, page.substr(0, 3000)},
      {"the end of the text", "(a+)(!)$", 1, 2, page},
      {"beyond the work bounds", "(a+)+(b)", 1, 2, page},
      // A literal head lets incomplete text be searched from where it stands.
      {"a caseless head", "URL\\((.*?)\\).*?title=\"(.*?)\"", 1, 2, page},
      {"a caseless head beyond ASCII", "привет(\\d)()", 1, 2, page},
      {"a head of escaped punctuation", "\\<b\\>(\\w+)()", 1, 2, page},
      {"a head whose last character is optional", "<bx?>(\\w+)</b>()", 1, 2, page},
      {"alternatives", "<i>(never)|<b>(\\w+)", 1, 2, page},
      {"an invalid pattern", "(unclosed", 1, 1, page},
  };
  for (const Case& c : cases) ExpectSameReading(WithPattern(c.pattern, c.imageGroup, c.titleGroup), {c.body}, c.label);
}

// The matcher tries starting points in windows of 64 KiB from the end of the
// last match (here each "<i>m</i>"); a match that starts among a window's last
// starting points runs on past them, into text that may not have come yet.
TEST(StreamedReadingTest, AMatchAtTheEndOfAWindowIsFoundWhole) {
  constexpr std::size_t kWindow = 64 * 1024;
  std::string page = "<meta charset=\"utf-8\">";
  std::vector<std::string> expected;
  for (const std::size_t before : {0u, 1u, 2u, 5u, 20u, 100u}) {
    page += "<i>m</i>";
    const std::size_t windowEnd = page.size() + kWindow;  // the last starting point of the next window
    page += std::string(windowEnd - before - page.size(), '.');
    page += "<i>" + std::to_string(before) + " starts " + std::string(40, '-') + "</i>";
    expected.push_back(std::to_string(before));
  }
  page += std::string(2 * kWindow, '.');
  const SiteRules site = WithPattern("<i>(\\w*)( starts -*)?</i>", 1, 2);
  ExpectSameReading(site, {page}, "window ends");
  // Each of them is a row with its title (the second group).
  std::size_t titled = 0;
  for (const PosterRow& row : Read(site, {page}, 1).rows) titled += row.title.empty() ? 0 : 1;
  EXPECT_EQ(titled, expected.size());
}

TEST(StreamedReadingTest, MarkerPagesGiveTheBlockOfTheWholePage) {
  for (const std::string_view name : {"pptv", "iqiyi", "mgtv", "2345"}) {
    const SiteRules& site = Site(name);
    const std::string page = testing::ReadFixture(std::string(name) + "/index.html");
    ExpectSameReading(site, {page}, std::string(name));
    ExpectSameReading(site, {Grown(page, 200000)}, std::string(name) + " grown");
    ExpectSameReading(site, {page.substr(0, page.size() / 2)}, std::string(name) + " cut short");
  }
}

}  // namespace
}  // namespace raziriz
