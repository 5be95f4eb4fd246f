#include "cli/site_runs.h"

#include <thread>

#include "sources/collecting_list.h"
#include "text/event_hook.h"

namespace raziriz::cli {

SiteRun RunOneSite(const SiteRules& site, PageSource& pages) {
  SiteRun run;
  run.site = site.name;
  run.scheme = site.origin.substr(0, site.origin.find("://"));
  CollectingList list;
  run.outcome = RunSite(site, list, pages);
  run.rows = list.rows();
  return run;
}

std::vector<SiteRun> RunSitesAtOnce(std::span<const SiteRules> sites, const SourceOptions& options,
                                    const std::atomic<bool>* stop) {
  std::vector<SiteRun> runs(sites.size());
  {
    std::vector<std::jthread> threads;
    threads.reserve(sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) {
      threads.emplace_back([&site = sites[i], &run = runs[i], &options, stop] {
        SetThreadStopFlag(stop);
        // A run on a thread of its own: the reader then gives it a matcher of
        // its own instead of the one window-thread sites share.
        SiteRules own = site;
        own.thread = SourceThread::Worker;
        FetchedPages pages(options);
        run = RunOneSite(own, pages);
      });
    }
  }  // every thread joined here
  return runs;
}

}  // namespace raziriz::cli
