/*
 * Judges finished site runs: which pages failed, the messages about each page for standard error,
 * and the exit code the runs end with.
 */
#include "cli/run_report.h"

#include "cli/arguments.h"

namespace raziriz::cli {

// A fetched response with status 400 or above still counts as failed.
bool PageFailed(const PageOutcome& page) { return !page.fetched || page.status >= 400; }

std::vector<std::string> RunMessages(const SiteRun& run) {
  std::vector<std::string> messages;
  for (const PageOutcome& page : run.outcome.pages) {
    const std::string where = run.site + ": " + page.address + ": ";
    if (PageFailed(page)) {
      // A failed page gets only this line; the block, slide and work-bound checks are skipped for
      // it.
      messages.push_back(where + (page.fetched ? "HTTP " + std::to_string(page.status) : page.failure));
      continue;
    }
    if (!page.blockFound) {
      messages.push_back(where + "the carousel block was not found (the site may have changed its page)");
    } else if (!page.slidesFound) {
      messages.push_back(where + "no slides were found (the site may have changed its page)");
    }
    if (page.searchCutShort) {
      messages.push_back(where + "a pattern search stopped at its work bound; rows may be missing");
    }
  }
  return messages;
}

int RunsExitCode(std::span<const SiteRun> runs) {
  bool rows = false;
  for (const SiteRun& run : runs) {
    for (const PageOutcome& page : run.outcome.pages) {
      // The first failed page of any run decides the code, so rows from other runs still end with
      // kExitFetchFailed.
      if (PageFailed(page)) return kExitFetchFailed;
    }
    rows = rows || !run.rows.empty();
  }
  return rows ? kExitRows : kExitNoSlides;
}

}  // namespace raziriz::cli
