#pragma once
// What the command line says about a run on standard error, and the exit code
// it ends with.

#include <span>
#include <string>
#include <vector>

#include "cli/site_runs.h"
#include "sources/site_reader.h"

namespace raziriz::cli {

// Whether a page counts as not fetched: no response came, or one with an HTTP
// error status (400 and above).
[[nodiscard]] bool PageFailed(const PageOutcome& page);

// The messages about one site's run, each "SITE: ADDRESS: reason" without the
// program's name: for every page that could not be fetched (libcurl's words,
// or "HTTP 404"), every page that came without the carousel block or without
// slides, and every page whose pattern search the work bound cut short.
[[nodiscard]] std::vector<std::string> RunMessages(const SiteRun& run);

// kExitFetchFailed when a page of any run could not be fetched, else
// kExitNoSlides when the runs gave no row at all, else kExitRows.
[[nodiscard]] int RunsExitCode(std::span<const SiteRun> runs);

}  // namespace raziriz::cli
