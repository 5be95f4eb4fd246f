// The nine sites run at once, each on a thread of its own: every run gives the
// rows its site gives alone, whatever the others do meanwhile, and one that
// cannot be reached stops none of the others. Run under ThreadSanitizer too:
// the window-thread sites must not share the program's one pattern matcher here.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "cli/site_runs.h"
#include "net/curl_easy.h"
#include "tests/cli/host_sites.h"
#include "tests/support/connect_to_routing.h"

namespace raziriz::cli {
namespace {

const CurlGlobal kCurlGlobal;

using testing::Routing;

TEST(SiteRunsThreadTest, EverySiteAtOnceGivesWhatItGivesAlone) {
  const testing::HostSites web({"mgtv"});
  const Routing routing(web.Rules());
  const SiteTable& sites = BuiltInSites();

  std::vector<SiteRun> alone;
  for (const SiteRules& site : sites) {
    FetchedPages pages({});
    alone.push_back(RunOneSite(site, pages));
  }
  for (int round = 0; round < 2; ++round) {
    const std::vector<SiteRun> together = RunSitesAtOnce(sites, {}, nullptr);
    ASSERT_EQ(together.size(), sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) {
      SCOPED_TRACE(sites[i].name);
      EXPECT_EQ(together[i].site, sites[i].name);
      ASSERT_EQ(together[i].rows.size(), alone[i].rows.size());
      for (std::size_t r = 0; r < alone[i].rows.size(); ++r) {
        EXPECT_EQ(together[i].rows[r].number, alone[i].rows[r].number);
        EXPECT_EQ(together[i].rows[r].title, alone[i].rows[r].title);
        EXPECT_EQ(together[i].rows[r].imageUrl, alone[i].rows[r].imageUrl);
      }
      EXPECT_EQ(together[i].rows.empty(), sites[i].name == "mgtv");
      ASSERT_EQ(together[i].outcome.pages.size(), sites[i].pages.size());
      EXPECT_EQ(together[i].outcome.pages[0].fetched, sites[i].name != "mgtv");
    }
  }
}

// A stop flag set before the runs ends every one of them at once, without rows.
TEST(SiteRunsThreadTest, AStopFlagEndsEveryRun) {
  const testing::HostSites web;
  const Routing routing(web.Rules());
  const std::atomic<bool> stop{true};
  for (const SiteRun& run : RunSitesAtOnce(BuiltInSites(), {}, &stop)) {
    SCOPED_TRACE(run.site);
    EXPECT_TRUE(run.rows.empty());
    for (const PageOutcome& page : run.outcome.pages) EXPECT_FALSE(page.fetched);
  }
}

}  // namespace
}  // namespace raziriz::cli
