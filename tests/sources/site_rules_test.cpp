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
#include "sources/collecting_list.h"
#include "sources/site_reader.h"
#include "sources/site_rules.h"
#include "sources/site_rules_json.h"
#include "tests/sources/source_test_support.h"
#include "text/charset.h"

namespace raziriz {
namespace {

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
