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

struct Arguments {
  std::string site;                    // empty with --help or --print-rules
  bool json = false;                   // --json
  bool help = false;                   // --help, -h
  bool version = false;                // --version
  bool printRules = false;             // --print-rules
  std::string rulesFile;               // --rules FILE; empty: the built-in table
  std::vector<std::string> pageFiles;  // --page FILE, in the order given
  SourceOptions options;               // --base-url URL
};

// The arguments after the program's name, or nothing with `error` set to one
// line saying what is wrong (an unknown option, a missing value, no SITE, ...).
// Which SITE names exist is not checked here.
[[nodiscard]] std::optional<Arguments> ParseArguments(const std::vector<std::string_view>& arguments,
                                                      std::string& error);

// The help text; `siteNames` are listed as the sites SITE may name.
[[nodiscard]] std::string UsageText(const std::vector<std::string_view>& siteNames);

}  // namespace raziriz::cli
