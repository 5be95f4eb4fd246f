// What the command line says about runs and the exit code they come to.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/run_report.h"

namespace raziriz::cli {
namespace {

// Builds a fetched page with status 200 and its block found. Slides count as found only when rows
// is above zero, so Fetched(address, 0) gives a page with a block but no slides. cutShort marks a
// search that stopped at its work bound.
PageOutcome Fetched(std::string address, int rows, bool cutShort = false) {
  return {.address = std::move(address),
          .fetched = true,
          .status = 200,
          .failure = {},
          .bytes = 100,
          .blockFound = true,
          .slidesFound = rows > 0,
          .rows = rows,
          .searchCutShort = cutShort};
}

// Makes a successful https run whose row list is as long as its pages' rows added up. For example,
// pages of 0 and 4 rows give 4 rows, so the run's rows agree with what its pages report.
SiteRun SiteWith(std::string site, std::vector<PageOutcome> pages) {
  SiteRun run{.site = std::move(site), .scheme = "https", .rows = {}, .outcome = {.ran = true, .pages = {}}};
  // Only the count of rows is checked by these cases, so default rows are appended.
  for (const PageOutcome& page : pages) run.rows.resize(run.rows.size() + static_cast<std::size_t>(page.rows));
  run.outcome.pages = std::move(pages);
  return run;
}

TEST(RunReportTest, MessagesAndExitCodes) {
  // Never fetched, with only a failure text, which the expected message repeats after the address.
  PageOutcome refused{.address = "https://v.qq.com/", .failure = "Could not resolve host: v.qq.com"};
  PageOutcome notFound = Fetched("https://v.qq.com/", 0);
  // A fetched page whose status is not 200 reads "HTTP 404" and counts as a failed fetch, not as
  // missing slides.
  notFound.status = 404;
  PageOutcome noBlock = Fetched("https://v.qq.com/", 0);
  noBlock.blockFound = false;
  struct Case {
    const char* name;
    std::vector<SiteRun> runs;
    std::vector<std::string> messages;  // of every run, in order
    int exitCode;
  };
  const Case cases[] = {
      {"rows", {SiteWith("qq", {Fetched("https://v.qq.com/", 5)})}, {}, kExitRows},
      {"unreachable",
       {SiteWith("qq", {refused})},
       {"qq: https://v.qq.com/: Could not resolve host: v.qq.com"},
       kExitFetchFailed},
      {"error status", {SiteWith("qq", {notFound})}, {"qq: https://v.qq.com/: HTTP 404"}, kExitFetchFailed},
      {"no block",
       {SiteWith("qq", {noBlock})},
       {"qq: https://v.qq.com/: the carousel block was not found (the site may have changed its page)"},
       kExitNoSlides},
      {"no slides",
       {SiteWith("qq", {Fetched("https://v.qq.com/", 0)})},
       {"qq: https://v.qq.com/: no slides were found (the site may have changed its page)"},
       kExitNoSlides},
      {"cut short, rows kept",
       {SiteWith("letv", {Fetched("http://www.le.com/", 2, true)})},
       {"letv: http://www.le.com/: a pattern search stopped at its work bound; rows may be missing"},
       kExitRows},
      // A failed page wins over rows of other pages and sites.
      {"one of two sites failed",
       {SiteWith("qq", {refused}), SiteWith("pptv", {Fetched("https://www.pptv.com/", 3)})},
       {"qq: https://v.qq.com/: Could not resolve host: v.qq.com"},
       kExitFetchFailed},
      // Rows win over a page without slides.
      {"one of two pages without slides",
       {SiteWith("360", {Fetched("a", 0), Fetched("b", 4)})},
       {"360: a: no slides were found (the site may have changed its page)"},
       kExitRows},
  };
  // The messages of all runs are gathered in run order and compared whole, so a missing, extra or
  // reordered message fails the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> messages;
    for (const SiteRun& run : c.runs) {
      for (std::string& message : RunMessages(run)) messages.push_back(std::move(message));
    }
    EXPECT_EQ(messages, c.messages);
    // The exit code is taken over every run at once, so a single site's outcome can decide it for
    // all.
    EXPECT_EQ(RunsExitCode(c.runs), c.exitCode);
  }
}

}  // namespace
}  // namespace raziriz::cli
