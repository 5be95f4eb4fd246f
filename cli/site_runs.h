#pragma once
// Running sites for the command line: one on the calling thread, or many at
// once, each on a thread of its own.

#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "sources/poster_list.h"
#include "sources/site_reader.h"
#include "sources/site_rules.h"
#include "sources/sources.h"

namespace raziriz::cli {

// What one site's run printed and how its pages went.
struct SiteRun {
  std::string site;             // the command line's name: "qq", "home"
  std::string scheme;           // the scheme of the site's pages, "https"
  std::vector<PosterRow> rows;  // GBK
  RunOutcome outcome;
};

// Runs `site` on the calling thread with pages from `pages`.
[[nodiscard]] SiteRun RunOneSite(const SiteRules& site, PageSource& pages);

// Runs every site of `sites` at the same time, each on a thread of its own with
// its own list and its own pattern matcher (a window-thread site's shared one
// is not shared here), its pages fetched with `options`. Returns when every run
// has ended, the runs in the order of `sites`. `stop` (may be null) becomes each
// thread's stop flag: setting it ends the transfers and pauses under way.
// Window events are never pumped here: the headless program sets no pump.
[[nodiscard]] std::vector<SiteRun> RunSitesAtOnce(std::span<const SiteRules> sites, const SourceOptions& options,
                                                  const std::atomic<bool>* stop);

}  // namespace raziriz::cli
