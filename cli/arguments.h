#pragma once
// The command line of raziriz-posters-cli: what it accepts and how it says so.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/sources.h"

namespace raziriz::cli {

// The name that runs the maker's poster page instead of a site.
inline constexpr std::string_view kHomeSite = "home";
// The name that runs every site of the table at once.
inline constexpr std::string_view kAllSites = "all";

// The exit codes. When several apply, the first of FetchFailed (also for a
// picture that could not be saved or output that could not be written), then
// NoSlides, is given; Usage ends the program before anything is fetched.
inline constexpr int kExitRows = 0;         // rows were printed and every page came
inline constexpr int kExitFetchFailed = 1;  // a page or a picture could not be fetched
inline constexpr int kExitUsage = 2;        // unknown site or option, missing argument, bad rules or page file
inline constexpr int kExitNoSlides = 3;     // every page came, but no rows were found

struct Arguments {
  std::string site;                    // empty with --help or --print-rules
  bool json = false;                   // --json
  bool quiet = false;                  // --quiet, -q: no messages on standard error
  std::string downloadDir;             // --download DIR, -o DIR; empty: no downloads
  std::vector<std::string> connectTo;  // --connect-to RULE, in the order given, each checked
  bool help = false;                   // --help, -h
  bool version = false;                // --version
  bool printRules = false;             // --print-rules
  std::string rulesFile;               // --rules FILE; empty: the built-in table
  std::vector<std::string> pageFiles;  // --page FILE, in the order given
  SourceOptions options;               // --base-url URL
};

// The arguments after the program's name, or nothing with `error` set to one
// line saying what is wrong (an unknown option, a missing value, no SITE, ...).
// Which SITE names exist is not checked here; every --connect-to rule is
// (ConnectToRuleError), and "all" takes no --page.
[[nodiscard]] std::optional<Arguments> ParseArguments(const std::vector<std::string_view>& arguments,
                                                      std::string& error);

// The help text; `siteNames` are listed as the sites SITE may name.
[[nodiscard]] std::string UsageText(const std::vector<std::string_view>& siteNames);

}  // namespace raziriz::cli
