// raziriz-posters-cli: runs one poster source headless and prints its rows.
//
//   raziriz-posters-cli SITE [--json] [--base-url URL] [--rules FILE] [--page FILE ...]
//   raziriz-posters-cli --print-rules [--rules FILE]
//
// Rows go to standard output in UTF-8, one per line as
// number TAB platform TAB title TAB address, or as a JSON array with --json.

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/arguments.h"
#include "cli/row_output.h"
#include "raziriz_version.h"
#include "net/curl_easy.h"
#include "sources/collecting_list.h"
#include "sources/home_feed.h"
#include "sources/site_reader.h"
#include "sources/site_rules.h"
#include "sources/site_rules_json.h"
#include "sources/source_kit.h"

namespace raziriz::cli {
namespace {

constexpr const char* kProgram = "raziriz-posters-cli";

// The main poster list has three columns (number, title, address); this maps
// them onto the four of a site row, leaving the platform empty.
class HomeListAdapter final : public PosterList {
 public:
  explicit HomeListAdapter(PosterList& rows) : rows_(rows) {}
  void Clear() override { rows_.Clear(); }
  int AppendRow() override { return rows_.AppendRow(); }
  void SetCell(int row, int column, std::string_view text) override {
    static constexpr int kSiteColumn[] = {kNumberColumn, kTitleColumn, kImageColumn};
    if (column >= 0 && column < 3) rows_.SetCell(row, kSiteColumn[column], text);
  }

 private:
  PosterList& rows_;
};

// The maker's poster page, fetched (its address's scheme and host replaced like
// every page address) or read from `saved`.
void LoadHomeRows(PosterList& list, const SourceOptions& options, const std::vector<SavedPages::Saved>& saved) {
  HomeListAdapter adapter(list);
  adapter.Clear();
  if (!saved.empty()) {
    LoadHomeFeedRows(adapter, ParseHomeFeedBody(saved.front().bytes));
    return;
  }
  std::string_view feed = kHomeFeedAddress;
  std::string_view pathAndQuery;
  if (const auto scheme = feed.find("://"); scheme != std::string_view::npos) {
    if (const auto path = feed.find('/', scheme + 3); path != std::string_view::npos) {
      pathAndQuery = feed.substr(path);
      feed = feed.substr(0, path);
    }
  }
  LoadHomeFeedRows(adapter, FetchHomeFeed(PageAddress(feed, pathAndQuery, options)));
}

// The whole file, or nothing with `error` naming it and the reason.
std::optional<Bytes> ReadWholeFile(const std::string& path, std::string& error) {
  // A directory opens as a stream that reads nothing; it is no page.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    error = "cannot read --page file " + path + ": " + std::generic_category().message(EISDIR);
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in.bad()) return bytes.str();
  }
  error = "cannot read --page file " + path + ": " + std::generic_category().message(errno);
  return std::nullopt;
}

std::vector<std::string_view> SiteNames(const SiteTable& table) {
  std::vector<std::string_view> names;
  for (const SiteRules& site : table) names.push_back(site.name);
  return names;
}

int Fail(const std::string& message, bool withUsage = false) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  if (withUsage) std::fputs(UsageText(SiteNames(BuiltInSites())).c_str(), stderr);
  return 2;
}

int Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

int Run(const std::vector<std::string_view>& argumentList) {
  std::string error;
  const std::optional<Arguments> arguments = ParseArguments(argumentList, error);
  if (!arguments) return Fail(error, true);
  if (arguments->help) return Print(UsageText(SiteNames(BuiltInSites())));
  if (arguments->version) return Print("raziriz-posters-cli " + std::string(kVersion) + "\n");

  SiteTable table = BuiltInSites();
  if (!arguments->rulesFile.empty()) {
    SiteRulesRead read = ReadSiteRulesFile(arguments->rulesFile, table);
    if (!read.table) return Fail(read.error);
    table = std::move(*read.table);
  }
  if (arguments->printRules) return Print(SiteRulesJson(table));

  const bool home = arguments->site == kHomeSite;
  const SiteRules* site = home ? nullptr : FindSite(table, arguments->site);
  if (!home && site == nullptr) return Fail("unknown SITE \"" + arguments->site + "\"", true);

  std::vector<SavedPages::Saved> saved;
  for (const std::string& path : arguments->pageFiles) {
    std::optional<Bytes> bytes = ReadWholeFile(path, error);
    if (!bytes) return Fail(error);
    saved.push_back({path, std::move(*bytes)});
  }
  if (!saved.empty()) {
    const std::size_t pages = home ? 1 : site->pages.size();
    if (saved.size() != pages) {
      std::string order;
      if (!home) {
        for (const PageRules& page : site->pages) order += (order.empty() ? "" : ", ") + site->origin + page.path;
      }
      return Fail(arguments->site + " reads " + std::to_string(pages) + (pages == 1 ? " page" : " pages") +
                  (order.empty() ? "" : " (" + order + ")") + ", but " + std::to_string(saved.size()) +
                  " --page given");
    }
  }

  CollectingList list;
  if (home) {
    LoadHomeRows(list, arguments->options, saved);
  } else if (!saved.empty()) {
    SavedPages pages(std::move(saved));
    RunSite(*site, list, pages);
  } else {
    FetchedPages pages(arguments->options);
    RunSite(*site, list, pages);
  }
  return Print(arguments->json ? RowsJson(list.rows()) : RowLines(list.rows()));
}

}  // namespace
}  // namespace raziriz::cli

int main(int argc, char** argv) {
  const raziriz::CurlGlobal curl;
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return raziriz::cli::Run(arguments);
}
