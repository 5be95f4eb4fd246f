// The site table as data: the reader over saved pages gives what fetching gives,
// the table survives printing and reading back, a changed marker takes effect,
// a broken rules document is refused whole with one message, and each run
// reports how its pages went.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/curl_easy.h"
#include "net/direct_http.h"
#include "sources/collecting_list.h"
#include "sources/home_feed.h"
#include "sources/site_reader.h"
#include "sources/site_rules.h"
#include "sources/site_rules_json.h"
#include "tests/sources/source_test_support.h"
#include "text/charset.h"
#include "text/event_hook.h"

namespace raziriz {
namespace {

using namespace std::string_literals;

using testing::FakeSite;
using testing::FixturePages;

const CurlGlobal gCurl;

// The request target each page of `site` is served under by FakeSite.
std::string Target(const PageRules& page) { return page.path.empty() ? "/" : page.path; }

// The site's fixture pages in its page order.
std::vector<SavedPages::Saved> SavedFixtures(const SiteRules& site) {
  const auto fixtures = FixturePages(site.name);
  std::vector<SavedPages::Saved> saved;
  for (const PageRules& page : site.pages) {
    const std::string& file = fixtures.at(Target(page));
    saved.push_back({file, testing::ReadFixture(file)});
  }
  return saved;
}

std::vector<testing::Row> Utf8Rows(const CollectingList& list) {
  std::vector<testing::Row> rows;
  for (const PosterRow& row : list.rows()) {
    rows.push_back({Utf8FromGbk(row.number), Utf8FromGbk(row.platform), Utf8FromGbk(row.title),
                    Utf8FromGbk(row.imageUrl)});
  }
  return rows;
}

std::vector<testing::Row> RunSaved(const SiteRules& site, std::vector<SavedPages::Saved> saved) {
  CollectingList list;
  SavedPages pages(std::move(saved));
  RunSite(site, list, pages);
  return Utf8Rows(list);
}

TEST(SiteReaderTest, SavedPagesGiveTheRowsFetchingGives) {
  for (const SiteRules& site : BuiltInSites()) {
    SCOPED_TRACE(site.name);
    FakeSite fake(FixturePages(site.name));
    CollectingList fetchedList;
    FetchedPages fetched({.baseUrl = fake.BaseUrl()});
    const RunOutcome outcome = RunSite(site, fetchedList, fetched);

    const std::vector<testing::Row> fetchedRows = Utf8Rows(fetchedList);
    EXPECT_FALSE(fetchedRows.empty());
    EXPECT_EQ(RunSaved(site, SavedFixtures(site)), fetchedRows);

    ASSERT_TRUE(outcome.ran);
    ASSERT_EQ(outcome.pages.size(), site.pages.size());
    int rows = 0;
    for (std::size_t i = 0; i < site.pages.size(); ++i) {
      const PageOutcome& page = outcome.pages[i];
      EXPECT_EQ(page.address, fake.BaseUrl() + site.pages[i].path);
      EXPECT_TRUE(page.fetched);
      EXPECT_EQ(page.status, 200);
      EXPECT_GT(page.bytes, 0u);
      EXPECT_TRUE(page.blockFound);
      EXPECT_TRUE(page.slidesFound);
      rows += page.rows;
    }
    EXPECT_EQ(static_cast<std::size_t>(rows), fetchedRows.size());
  }
}

// Serves saved bytes the two ways the direct client's page can reach the
// reader: raw, for the reader to decode or search as UTF-8 (`raw`), or decoded
// by the client beforehand, with the decoded size as the page's bytes.
class DirectPages final : public PageSource {
 public:
  DirectPages(std::vector<Bytes> pages, bool raw) : pages_(std::move(pages)), raw_(raw) {}
  PageBody Page(const SiteRules&, std::size_t index) override {
    PageBody body;
    body.outcome.address = "page " + std::to_string(index);
    body.outcome.fetched = true;
    body.outcome.status = 200;
    body.bytes = raw_ ? pages_.at(index) : direct_http::DecodeDeclaredCharset(pages_.at(index));
    body.decoded = !raw_;
    body.undecodedDirect = raw_;
    body.outcome.bytes = body.bytes.size();
    return body;
  }

 private:
  std::vector<Bytes> pages_;
  bool raw_;
};

int gPumps = 0;

// Every site over its fixture pages, and over those pages changed so that they
// no longer convert without loss (they must then be decoded as before): the raw
// body gives the list operations, event pumps and page outcomes that the
// client's own decoding gives.
TEST(SiteReaderTest, RawDirectBodiesGiveWhatDecodedOnesGive) {
  SetEventPump([] { ++gPumps; });
  struct Variant {
    const char* name;
    std::function<Bytes(const Bytes&)> change;
    bool lossless;  // the fixture pages of the pattern sites convert without loss
  };
  const Variant variants[] = {
      {"as saved", [](const Bytes& page) { return page; }, true},
      {"a byte-order mark", [](const Bytes& page) { return "\xEF\xBB\xBF" + page; }, false},
      {"an emoji at the end", [](const Bytes& page) { return page + "\xF0\x9F\x98\x80"; }, false},
      {"a no-break space in the middle",
       [](const Bytes& page) {
         const std::size_t at = page.find('<', page.size() / 2);
         return page.substr(0, at) + "\xC2\xA0" + page.substr(at);
       },
       false},
      {"the euro sign", [](const Bytes& page) { return page + "\xE2\x82\xAC"; }, false},
      {"an invalid byte", [](const Bytes& page) { return page + "\xFF"; }, false},
      {"cut in a character", [](const Bytes& page) { return page + "\xE6\xB5"; }, false},
      {"a zero byte after an emoji", [](const Bytes& page) { return page + "x\0\xF0\x9F\x98\x80"s; }, true},
      {"a block with a character GBK lacks",
       [](const Bytes& page) {
         const std::size_t at = page.find("\xE4\xB8\xAD\xE5\x9B\xBD\xE5\xA4\xA7\xE9\x99\x86");  // 中国大陆
         return at == Bytes::npos ? page + "\xF0\x9F\x98\x80"
                                  : page.substr(0, at) + "\xF0\x9F\x98\x80" + page.substr(at);
       },
       false},
  };
  for (SiteRules site : BuiltInSites()) {
    site.pauseBetweenPagesMs = 0;  // the pause shows nothing here
    std::vector<Bytes> saved;
    for (SavedPages::Saved& page : SavedFixtures(site)) saved.push_back(std::move(page.bytes));
    for (const Variant& variant : variants) {
      SCOPED_TRACE(site.name + ", " + variant.name);
      std::vector<Bytes> pages;
      for (const Bytes& page : saved) pages.push_back(variant.change(page));
      if (site.pages.front().kind != ExtractionKind::Markers && site.client == HttpClient::Direct) {
        // The page as text (up to a zero byte) is what takes the fast path.
        EXPECT_EQ(LosslessGbkLength(pages.front().substr(0, pages.front().find('\0'))).has_value(),
                  variant.lossless);
      }
      testing::RecordingList decodedList, rawList;
      DirectPages decoded(pages, false), raw(pages, true);
      gPumps = 0;
      const RunOutcome decodedRun = RunSite(site, decodedList, decoded);
      const int decodedPumps = gPumps;
      gPumps = 0;
      const RunOutcome rawRun = RunSite(site, rawList, raw);
      EXPECT_EQ(gPumps, decodedPumps);
      EXPECT_EQ(rawList.Rows(), decodedList.Rows());
      const auto rawOps = rawList.Ops(), decodedOps = decodedList.Ops();
      ASSERT_EQ(rawOps.size(), decodedOps.size());
      for (std::size_t i = 0; i < rawOps.size(); ++i) {
        EXPECT_EQ(rawOps[i].kind, decodedOps[i].kind);
        EXPECT_EQ(rawOps[i].row, decodedOps[i].row);
        EXPECT_EQ(rawOps[i].column, decodedOps[i].column);
        EXPECT_EQ(rawOps[i].text, decodedOps[i].text);
      }
      ASSERT_EQ(rawRun.pages.size(), decodedRun.pages.size());
      for (std::size_t i = 0; i < rawRun.pages.size(); ++i) {
        const PageOutcome& r = rawRun.pages[i];
        const PageOutcome& d = decodedRun.pages[i];
        EXPECT_EQ(r.bytes, d.bytes);
        EXPECT_EQ(r.blockFound, d.blockFound);
        EXPECT_EQ(r.slidesFound, d.slidesFound);
        EXPECT_EQ(r.rows, d.rows);
        EXPECT_EQ(r.searchCutShort, d.searchCutShort);
      }
      if (variant.lossless) {
        EXPECT_FALSE(rawList.Rows().empty());
      }
    }
  }
  SetEventPump(nullptr);
}

// What the outcome tells apart: no server, a 404, a page without its block and
// a page whose block holds no slides.
TEST(SiteReaderTest, OutcomeOfPagesThatGiveNothing) {
  const SiteRules& pptv = *FindSite(BuiltInSites(), "pptv");
  struct Case {
    const char* name;
    std::string page;  // served at "/"; empty: nothing listens
    bool fetched;
    int status;
    bool blockFound;
    bool slidesFound;
  };
  const Case cases[] = {
      {"unreachable", "", false, 0, false, false},
      {"no block", "=<html>nothing</html>", true, 200, false, false},
      {"empty block", "=<!--标题和小图 s--><!--标题和小图 e-->", true, 200, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FakeSite> fake;
    std::string base = testing::DeadBaseUrl();
    if (!c.page.empty()) {
      fake = std::make_unique<FakeSite>(FakeSite::Pages{{"/", c.page}});
      base = fake->BaseUrl();
    }
    CollectingList list;
    FetchedPages pages({.baseUrl = base});
    const RunOutcome outcome = RunSite(pptv, list, pages);
    ASSERT_EQ(outcome.pages.size(), 1u);
    const PageOutcome& page = outcome.pages[0];
    EXPECT_EQ(page.fetched, c.fetched);
    EXPECT_EQ(page.status, c.status);
    EXPECT_EQ(page.failure.empty(), c.fetched);
    EXPECT_EQ(page.blockFound, c.blockFound);
    EXPECT_EQ(page.slidesFound, c.slidesFound);
    EXPECT_EQ(page.rows, 0);
    EXPECT_TRUE(list.rows().empty());
  }
  // A 404 is a response: fetched, with its status.
  FakeSite empty(FakeSite::Pages{});
  CollectingList list;
  FetchedPages pages({.baseUrl = empty.BaseUrl()});
  const RunOutcome outcome = RunSite(pptv, list, pages);
  EXPECT_TRUE(outcome.pages.at(0).fetched);
  EXPECT_EQ(outcome.pages.at(0).status, 404);
}

// An unreachable page is reported in libcurl's own words, whichever client
// fetched it, and so is the home feed's.
TEST(SiteReaderTest, UnreachablePagesSayWhyInLibcurlsWords) {
  for (const char* name : {"pptv", "letv"}) {  // WebRequest, DirectHttpRequest
    SCOPED_TRACE(name);
    CollectingList list;
    FetchedPages pages({.baseUrl = testing::DeadBaseUrl()});
    const RunOutcome outcome = RunSite(*FindSite(BuiltInSites(), name), list, pages);
    ASSERT_EQ(outcome.pages.size(), 1u);
    EXPECT_NE(outcome.pages[0].failure.find("Connection refused"), std::string::npos) << outcome.pages[0].failure;
  }

  PageOutcome home;
  const HomeFeed none = FetchHomeFeed(testing::DeadBaseUrl() + "/haibao", home);
  EXPECT_TRUE(none.posterAddresses.empty());
  EXPECT_FALSE(home.fetched);
  EXPECT_NE(home.failure.find("Connection refused"), std::string::npos) << home.failure;

  FakeSite feed(FakeSite::Pages{{"/haibao", "home_feed.html"}});
  const HomeFeed fetched = FetchHomeFeed(feed.BaseUrl() + "/haibao", home);
  EXPECT_TRUE(home.fetched);
  EXPECT_EQ(home.status, 200);
  EXPECT_EQ(home.failure, "");
  EXPECT_GT(home.bytes, 0u);
  EXPECT_TRUE(home.slidesFound);
  EXPECT_EQ(home.rows, static_cast<int>(fetched.posterAddresses.size()));
  EXPECT_GT(home.rows, 0);
}

// A pattern that runs into the matcher's work bound is reported: the rows found
// before the hostile stretch are kept, and the page says its search was cut short.
TEST(SiteReaderTest, OutcomeSaysWhenTheWorkBoundCutASearchShort) {
  SiteRules site = *FindSite(BuiltInSites(), "letv");
  ASSERT_EQ(site.pages.size(), 1u);
  ASSERT_EQ(site.pages[0].kind, ExtractionKind::SlidePattern);
  site.pages[0].pattern = "(a+)+b|url\\((x)\\)()";
  site.pages[0].imageGroup = 2;
  site.pages[0].titleGroup = 3;
  site.pages[0].blockStart.clear();
  site.pages[0].blockEnd.clear();
  const std::string page = "url(x) " + std::string(30000, 'a') + " url(x)";
  CollectingList list;
  SavedPages pages(std::vector<SavedPages::Saved>{{"hostile.html", page}});
  const RunOutcome outcome = RunSite(site, list, pages);
  ASSERT_EQ(outcome.pages.size(), 1u);
  EXPECT_TRUE(outcome.pages[0].searchCutShort);
  EXPECT_EQ(list.rows().size(), 1u);

  // The same site over a plain page is not cut short.
  CollectingList plain;
  SavedPages plainPages(std::vector<SavedPages::Saved>{{"plain.html", "url(x) url(x)"}});
  EXPECT_FALSE(RunSite(site, plain, plainPages).pages.at(0).searchCutShort);
}

TEST(SiteRulesJsonTest, PrintedTableReadsBackToTheSameRows) {
  const std::string json = SiteRulesJson(BuiltInSites());
  const SiteRulesRead read = ReadSiteRules(json, "printed.json", BuiltInSites());
  ASSERT_TRUE(read.table) << read.error;
  EXPECT_EQ(*read.table, BuiltInSites());
  // The same document from a table that starts empty of every site's rules.
  SiteTable blank = BuiltInSites();
  for (SiteRules& site : blank) site = SiteRules{.name = site.name};
  const SiteRulesRead fromBlank = ReadSiteRules(json, "printed.json", blank);
  ASSERT_TRUE(fromBlank.table) << fromBlank.error;
  for (const SiteRules& site : *fromBlank.table) {
    SCOPED_TRACE(site.name);
    EXPECT_EQ(RunSaved(site, SavedFixtures(site)), RunSaved(*FindSite(BuiltInSites(), site.name), SavedFixtures(site)));
  }
}

// A site the document names takes its description; the others keep theirs.
TEST(SiteRulesJsonTest, ChangedBlockMarkerReadsAPageWrittenWithIt) {
  std::string json = SiteRulesJson(BuiltInSites());
  const std::string oldMarker = "<!--标题和小图 s-->";
  json.replace(json.find(oldMarker), oldMarker.size(), "<div class=\\\"carousel-new\\\">");
  const SiteRulesRead read = ReadSiteRules(json, "changed.json", BuiltInSites());
  ASSERT_TRUE(read.table) << read.error;
  const SiteRules& pptv = *FindSite(*read.table, "pptv");
  EXPECT_EQ(pptv.pages[0].blockStart, "<div class=\"carousel-new\">");

  const std::string page =
      "<div class=\"carousel-new\"><img data-source=\"//img/n.jpg\"><span class=\"main\">新版</span>"
      "<span class=\"sub\"></span><!--标题和小图 e-->";
  EXPECT_EQ(RunSaved(pptv, {{"new.html", page}}), (std::vector<testing::Row>{{"1", "pptv", "新版", "//img/n.jpg"}}));
  EXPECT_TRUE(RunSaved(*FindSite(BuiltInSites(), "pptv"), {{"new.html", page}}).empty());
}

using Json = nlohmann::ordered_json;

// A document holding the pptv description as printed, changed by `change`.
std::string PptvChanged(const std::function<void(Json& site)>& change) {
  Json document = Json::parse(SiteRulesJson({*FindSite(BuiltInSites(), "pptv")}));
  change(document["pptv"]);
  return document.dump(2);
}

TEST(SiteRulesJsonTest, BrokenDocumentsAreRefusedWithOneMessage) {
  struct Case {
    const char* name;
    std::string json;
    std::string message;  // the message after "bad.json: "
  };
  const Case cases[] = {
      {"not JSON", "{\n  \"pptv\": {\n    \"origin\": tru\n",
       "line 3, column 18: not valid JSON: syntax error while parsing value - invalid literal; last read: "
       "'\"origin\": tru<U+000A>'"},
      {"cut short", "{\"pptv\": ",
       "line 1, column 10: not valid JSON: syntax error while parsing value - unexpected end of input; expected '[', "
       "'{', or a literal"},
      // The bytes quoted from the file are not UTF-8: the message stays text.
      {"not UTF-8", "{\"qq\": \"\xFF\"}",
       "line 1, column 9: not valid JSON: syntax error while parsing value - invalid string: ill-formed UTF-8 "
       "byte; last read: '\"?'"},
      // A number too large for a double used to end the program with an exception.
      {"number too large", "{\"pptv\": {\n  \"pauseBetweenPagesMs\": 1E400}}",
       "line 2, column 26: not valid JSON: number overflow parsing '1E400'"},
      {"not an object", "[1, 2]", "must be a JSON object with one member per site"},
      {"unknown site", "{\"tudou\": {}}",
       "unknown site \"tudou\" (the sites are: qq youku iqiyi mgtv letv sohu pptv 360 2345)"},
      {"site not an object", "{\"pptv\": 3}", "site \"pptv\": must be an object"},
      {"unknown key", PptvChanged([](Json& site) { site["colour"] = "red"; }),
       "site \"pptv\", key \"colour\": unknown key"},
      // A key's line break is escaped: the message stays one line.
      {"unknown key with a line break", PptvChanged([](Json& site) { site["a\nb\x1B"] = 1; }),
       "site \"pptv\", key \"a\\nb\\u001b\": unknown key"},
      {"key of another kind", PptvChanged([](Json& site) { site["pages"][0]["pattern"] = "(x)"; }),
       "site \"pptv\", key \"pages[0].pattern\": unknown key for a \"markers\" page"},
      {"missing key", PptvChanged([](Json& site) { site.erase("numbering"); }),
       "site \"pptv\", key \"numbering\": missing"},
      {"missing page key", PptvChanged([](Json& site) { site["pages"][0].erase("titleEnd"); }),
       "site \"pptv\", key \"pages[0].titleEnd\": missing"},
      {"unknown value", PptvChanged([](Json& site) { site["numbering"] = "roman"; }),
       "site \"pptv\", key \"numbering\": must be one of \"run-counter\", \"page-counter\", \"list-position\", "
       "\"list-position-plus-one\""},
      {"wrong type", PptvChanged([](Json& site) { site["addressBeforeTitle"] = "yes"; }),
       "site \"pptv\", key \"addressBeforeTitle\": must be true or false"},
      {"out of range", PptvChanged([](Json& site) { site["pauseBetweenPagesMs"] = -5; }),
       "site \"pptv\", key \"pauseBetweenPagesMs\": must be from 0 to 60000"},
      {"fraction", PptvChanged([](Json& site) { site["pages"][0]["maxTitleLength"] = 2.5; }),
       "site \"pptv\", key \"pages[0].maxTitleLength\": must be a whole number"},
      {"empty marker", PptvChanged([](Json& site) { site["pages"][0]["imageStart"] = ""; }),
       "site \"pptv\", key \"pages[0].imageStart\": must not be empty"},
      {"half a block", PptvChanged([](Json& site) { site["pages"][0].erase("blockEnd"); }),
       "site \"pptv\", key \"pages[0].blockEnd\": missing"},
      {"direct client reading UTF-8", PptvChanged([](Json& site) { site["client"] = "direct"; }),
       "site \"pptv\", key \"charset\": must be \"declared\" with the \"direct\" client, which decodes pages itself"},
      {"no pages", PptvChanged([](Json& site) { site["pages"] = Json::array(); }),
       "site \"pptv\", key \"pages\": must be a list of at least one page"},
      {"not GBK", PptvChanged([](Json& site) { site["platform"] = "pptv\U0001F600"; }),
       "site \"pptv\", key \"platform\": holds a character that GBK cannot write"},
      {"pairing a markers page one behind", PptvChanged([](Json& site) { site["pairing"] = "title-with-next-image"; }),
       "site \"pptv\", key \"pairing\": \"title-with-next-image\" needs \"two-patterns\" pages"},
      {"bad origin", PptvChanged([](Json& site) { site["origin"] = "ftp://pptv.com"; }),
       "site \"pptv\", key \"origin\": must start with http:// or https://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SiteRulesRead read = ReadSiteRules(c.json, "bad.json", BuiltInSites());
    EXPECT_FALSE(read.table);
    EXPECT_EQ(read.error, "bad.json: " + c.message);
  }
}

TEST(SiteRulesJsonTest, PatternThatDoesNotCompileIsRefused) {
  std::string json = SiteRulesJson({*FindSite(BuiltInSites(), "letv")});
  json.replace(json.find("background-image:url"), 0, "(unclosed");
  const SiteRulesRead read = ReadSiteRules(json, "bad.json", BuiltInSites());
  EXPECT_FALSE(read.table);
  EXPECT_EQ(read.error, "bad.json: site \"letv\", key \"pages[0].pattern\": does not compile as a regular expression");
}

// Nothing runs on half a document: one bad site refuses the good one before it.
TEST(SiteRulesJsonTest, OneBadSiteRefusesTheWholeDocument) {
  std::string json = SiteRulesJson(BuiltInSites());
  json.replace(json.rfind("\"platform\": \"2345\""), 18, "\"platform\": 2345");
  const SiteRulesRead read = ReadSiteRules(json, "bad.json", BuiltInSites());
  EXPECT_FALSE(read.table);
  EXPECT_EQ(read.error, "bad.json: site \"2345\", key \"platform\": must be a string");
}

// Sets an environment variable for one scope, restoring it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserSiteRulesTest, PathFollowsXdgConfigHome) {
  struct Case {
    const char* config;
    const char* home;
    std::string path;
  };
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/raziriz-posters/sites.json"},
      {nullptr, "/home/u", "/home/u/.config/raziriz-posters/sites.json"},
      {"", "/home/u", "/home/u/.config/raziriz-posters/sites.json"},
      {"relative", "/home/u", "/home/u/.config/raziriz-posters/sites.json"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    const ScopedEnv config("XDG_CONFIG_HOME", c.config);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(UserSiteRulesPath(), c.path);
  }
}

}  // namespace
}  // namespace raziriz
