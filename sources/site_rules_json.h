#pragma once
// The site table as a JSON document a user can read, change and hand back: the
// built-in table printed, a rules file checked whole and merged over a table,
// and the user's own rules file that the window reads at start.

#include <optional>
#include <string>
#include <string_view>

#include "sources/site_rules.h"

namespace raziriz {

// `table` as one JSON document (UTF-8, indented, ending in a line break): an
// object with one member per site, named by the site's command-line name, in
// table order. Markers and patterns are plain UTF-8 strings.
[[nodiscard]] std::string SiteRulesJson(const SiteTable& table);

// A rules document read: the table to run on, or what is wrong with it.
struct SiteRulesRead {
  std::optional<SiteTable> table;
  std::string error;  // one line naming the file; empty when `table` is set
};

// `base` with every site that `json` describes replaced by that description (a
// description replaces its site whole; sites the document leaves out keep
// theirs). The document is checked whole first: one that is not JSON, names an
// unknown site, key or value, lacks a field, holds a value of the wrong kind or
// a pattern that does not compile gives no table and one message, starting with
// `fileName`, that names the line and column (JSON errors) or the site and key.
// ReadSiteRules(R"({"pptv": {"client": "ftp"}})", "a.json", base).error is
// "a.json: site \"pptv\", key \"client\": must be one of \"web\", \"direct\"".
[[nodiscard]] SiteRulesRead ReadSiteRules(std::string_view json, std::string_view fileName, const SiteTable& base);

// ReadSiteRules over the file at `path`; a file that cannot be read gives the
// message "PATH: cannot read: REASON".
[[nodiscard]] SiteRulesRead ReadSiteRulesFile(const std::string& path, const SiteTable& base);

// Where the user's rules file lives: $XDG_CONFIG_HOME/raziriz-posters/sites.json,
// or ~/.config/raziriz-posters/sites.json when XDG_CONFIG_HOME is unset or empty
// (or not an absolute path); empty when neither that nor HOME is known.
[[nodiscard]] std::string UserSiteRulesPath();

// Reads the user's rules file when it exists and makes the built-in table with
// its sites replaced the active one (UseSites). Nothing when there is no file;
// the message when the file is refused, and then the built-in table stays.
[[nodiscard]] std::optional<std::string> UseUserSiteRules();

}  // namespace raziriz
