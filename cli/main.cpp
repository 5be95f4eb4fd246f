// raziriz-posters-cli: runs poster sources headless, prints their rows and
// saves their pictures.
//
//   raziriz-posters-cli SITE|all|home [options]
//   raziriz-posters-cli --print-rules [--rules FILE]
//
// Rows go to standard output in UTF-8, one per line as
// number TAB platform TAB title TAB address, or as a JSON array with --json.
// What went wrong goes to standard error and into the exit code (arguments.h).

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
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
#include "cli/picture_download.h"
#include "cli/row_output.h"
#include "cli/run_report.h"
#include "cli/site_runs.h"
#include "raziriz_version.h"
#include "net/curl_easy.h"
#include "sources/collecting_list.h"
#include "sources/home_feed.h"
#include "sources/site_reader.h"
#include "sources/site_rules.h"
#include "sources/site_rules_json.h"
#include "sources/source_kit.h"
#include "text/event_hook.h"
#include "text/large_buffer.h"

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
// every page address) or read from `saved`, as a run of the site "home".
SiteRun RunHome(const SourceOptions& options, const std::vector<SavedPages::Saved>& saved) {
  CollectingList list;
  HomeListAdapter adapter(list);
  adapter.Clear();
  std::string_view feed = kHomeFeedAddress;
  SiteRun run;
  run.site = std::string(kHomeSite);
  run.scheme = std::string(feed.substr(0, feed.find("://")));
  run.outcome.ran = true;
  PageOutcome& page = run.outcome.pages.emplace_back();
  if (!saved.empty()) {
    const HomeFeed parsed = ParseHomeFeedBody(saved.front().bytes);
    page.address = saved.front().name;
    page.fetched = true;
    page.bytes = saved.front().bytes.size();
    CountHomeFeed(parsed, page);
    LoadHomeFeedRows(adapter, parsed);
  } else {
    std::string_view pathAndQuery;
    if (const auto scheme = feed.find("://"); scheme != std::string_view::npos) {
      if (const auto path = feed.find('/', scheme + 3); path != std::string_view::npos) {
        pathAndQuery = feed.substr(path);
        feed = feed.substr(0, path);
      }
    }
    LoadHomeFeedRows(adapter, FetchHomeFeed(PageAddress(feed, pathAndQuery, options), page));
  }
  run.rows = list.rows();
  return run;
}

// The whole file, or nothing with `error` naming it and the reason.
std::optional<Bytes> ReadWholeFile(const std::string& path, std::string& error) {
  // A directory opens as a stream that reads nothing; it is no page.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    error = "cannot read --page file " + path + ": " + std::generic_category().message(EISDIR);
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (in) {
    // Read into room for the whole file at once: a saved page of megabytes is
    // then neither grown step by step nor copied.
    const std::streamoff size = in.tellg();
    Bytes bytes = BytesWithRoom(size > 0 ? static_cast<std::size_t>(size) : 0);
    in.seekg(0);
    char buffer[64 * 1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (!in.bad()) return bytes;
  }
  error = "cannot read --page file " + path + ": " + std::generic_category().message(errno);
  return std::nullopt;
}

std::vector<std::string_view> SiteNames(const SiteTable& table) {
  std::vector<std::string_view> names;
  for (const SiteRules& site : table) names.push_back(site.name);
  return names;
}

// Set by Ctrl-C: every transfer and pause under way ends, downloads leave no
// partial file, and the program then ends as interrupted.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnInterrupt(int) { gInterrupted.store(true); }

void CatchInterrupt() {
  struct sigaction action = {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

// Standard error's messages, each "raziriz-posters-cli: ..." on a line of its own.
class Messages {
 public:
  explicit Messages(bool quiet) : quiet_(quiet) {}
  void Say(const std::string& message) const {
    if (!quiet_) std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  }
  void Say(const std::vector<std::string>& messages) const {
    for (const std::string& message : messages) Say(message);
  }
  [[nodiscard]] bool quiet() const { return quiet_; }

 private:
  bool quiet_;
};

int UsageError(const Messages& messages, const std::string& message, bool withUsage = false) {
  messages.Say(message);
  if (withUsage && !messages.quiet()) std::fputs(UsageText(SiteNames(BuiltInSites())).c_str(), stderr);
  return kExitUsage;
}

// Writes `text` to standard output; false when it could not be written.
bool Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int PrintOnly(const std::string& text) { return Print(text) ? kExitRows : kExitFetchFailed; }

// The runs the arguments ask for; nothing (with the exit code in `usage`) when
// the site or a page file is refused.
std::optional<std::vector<SiteRun>> RunSites(const Arguments& arguments, const SiteTable& table,
                                             const Messages& messages, int& usage) {
  std::vector<SiteRun> runs;
  if (arguments.site == kAllSites) {
    runs = RunSitesAtOnce(table, arguments.options, &gInterrupted);
    return runs;
  }
  const bool home = arguments.site == kHomeSite;
  const SiteRules* site = home ? nullptr : FindSite(table, arguments.site);
  if (!home && site == nullptr) {
    usage = UsageError(messages, "unknown SITE \"" + arguments.site + "\"", true);
    return std::nullopt;
  }

  std::vector<SavedPages::Saved> saved;
  std::string error;
  for (const std::string& path : arguments.pageFiles) {
    std::optional<Bytes> bytes = ReadWholeFile(path, error);
    if (!bytes) {
      usage = UsageError(messages, error);
      return std::nullopt;
    }
    saved.push_back({path, std::move(*bytes)});
  }
  if (!saved.empty()) {
    const std::size_t pages = home ? 1 : site->pages.size();
    if (saved.size() != pages) {
      std::string order;
      if (!home) {
        for (const PageRules& page : site->pages) order += (order.empty() ? "" : ", ") + site->origin + page.path;
      }
      usage = UsageError(messages, arguments.site + " reads " + std::to_string(pages) +
                                       (pages == 1 ? " page" : " pages") + (order.empty() ? "" : " (" + order + ")") +
                                       ", but " + std::to_string(saved.size()) + " --page given");
      return std::nullopt;
    }
  }

  if (home) {
    runs.push_back(RunHome(arguments.options, saved));
  } else if (!saved.empty()) {
    SavedPages pages(std::move(saved));
    runs.push_back(RunOneSite(*site, pages));
  } else {
    FetchedPages pages(arguments.options);
    runs.push_back(RunOneSite(*site, pages));
  }
  return runs;
}

// Saves the pictures of the printed rows into `folder`, with a progress line
// when standard error is a terminal, then each failure and the summary line.
DownloadSummary SavePictures(const std::vector<SiteRun>& runs, const std::string& folder, const Messages& messages) {
  const bool progress = !messages.quiet() && ::isatty(STDERR_FILENO) == 1;
  const DownloadSummary summary =
      DownloadRunPictures(runs, folder, &gInterrupted, [progress](const DownloadProgress& step) {
        if (!progress) return;
        // Back to the line's start, the text, then the rest of the line cleared.
        std::fprintf(stderr, "\r%s\x1b[K", ProgressText(step).c_str());
        std::fflush(stderr);
      });
  if (progress) std::fputs("\r\x1b[K", stderr);
  messages.Say(DownloadMessages(runs, summary));
  messages.Say(summary.Line());
  return summary;
}

int Run(const std::vector<std::string_view>& argumentList) {
  std::string error;
  const std::optional<Arguments> arguments = ParseArguments(argumentList, error);
  if (!arguments) {
    bool quiet = false;
    for (std::string_view argument : argumentList) quiet = quiet || argument == "--quiet" || argument == "-q";
    return UsageError(Messages(quiet), error, true);
  }
  const Messages messages(arguments->quiet);
  if (arguments->help) return PrintOnly(UsageText(SiteNames(BuiltInSites())));
  if (arguments->version) return PrintOnly("raziriz-posters-cli " + std::string(kVersion) + "\n");

  SiteTable table = BuiltInSites();
  if (!arguments->rulesFile.empty()) {
    SiteRulesRead read = ReadSiteRulesFile(arguments->rulesFile, table);
    if (!read.table) return UsageError(messages, read.error);
    table = std::move(*read.table);
  }
  if (arguments->printRules) return PrintOnly(SiteRulesJson(table));

  // Before the first transfer: the rules are read by every transfer after this.
  SetConnectToRules(arguments->connectTo);
  CatchInterrupt();
  SetThreadStopFlag(&gInterrupted);

  int usage = kExitUsage;
  const std::optional<std::vector<SiteRun>> runs = RunSites(*arguments, table, messages, usage);
  if (!runs) return usage;
  for (const SiteRun& run : *runs) messages.Say(RunMessages(run));
  int exitCode = RunsExitCode(*runs);

  std::vector<PosterRow> rows;
  for (const SiteRun& run : *runs) rows.insert(rows.end(), run.rows.begin(), run.rows.end());
  bool printed = true;
  // Lines are printed before the pictures are fetched, so a reader of the
  // output need not wait; the JSON array carries each picture's file.
  if (!arguments->json) printed = Print(RowLines(rows));
  std::vector<RowFile> files;
  if (!arguments->downloadDir.empty() && !rows.empty()) {
    const DownloadSummary summary = SavePictures(*runs, arguments->downloadDir, messages);
    if (summary.failed > 0 || summary.cancelled > 0) exitCode = kExitFetchFailed;
    files = RowFiles(summary);
  }
  if (arguments->json) printed = Print(RowsJson(rows, files));
  if (!printed) {
    messages.Say("cannot write the output: " + std::generic_category().message(errno));
    exitCode = kExitFetchFailed;
  }
  return exitCode;
}

}  // namespace
}  // namespace raziriz::cli

int main(int argc, char** argv) {
  int exitCode = 0;
  {
    const raziriz::CurlGlobal curl;
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    exitCode = raziriz::cli::Run(arguments);
  }
  if (raziriz::cli::gInterrupted.load()) {
    // Everything is cleaned up: end as interrupted, as the shell expects.
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
  return exitCode;
}
