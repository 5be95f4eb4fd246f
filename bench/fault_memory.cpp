// Peak memory of each reader over each case of the fault server: for every pair
// a fresh child process (this program again) makes the one call and reports its
// peak resident size (VmHWM) through a pipe; the parent runs the server. (The
// rusage of wait4() would not do: a spawned child's figure starts from its
// parent's peak.) A child that only sets libcurl up gives the base every figure
// includes.
//
//   fault_memory            the table: case, then MiB and seconds per reader
//   fault_memory READER URL one call (what the children run)
//
// Readers: web (WebRequest), direct (DirectHttpRequest), pptv, qq and home (the
// PPTV and Tencent Video sources and the home feed, which use their clients'
// default time-outs and so skip the two stalling cases), preview (the picture
// fetched and decoded for the preview box as the window does, with the short
// time-out; only when built with the window library) and download (the
// download engine saving the one picture into a fresh temporary folder, with
// the short stall limit).

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/curl_easy.h"
#include "net/direct_http.h"
#include "net/web_request.h"
#include "save/download.h"
#include "sources/home_feed.h"
#include "sources/poster_list.h"
#include "sources/sources.h"
#include "tests/support/fault_server.h"
#include "tests/support/loopback_server.h"

#ifdef RAZIRIZ_FAULT_MEMORY_PREVIEW
#include "app/image_decode.h"
#endif

extern char** environ;

namespace {

using raziriz::testing::FaultCase;
using raziriz::testing::FaultServer;

constexpr int kTimeoutSeconds = 2;

class CountingList final : public raziriz::PosterList {
 public:
  void Clear() override { rows_ = 0; }
  int AppendRow() override { return rows_++; }
  void SetCell(int, int, std::string_view) override {}

 private:
  int rows_ = 0;
};

int RunOneCall(std::string_view reader, const std::string& url) {
  const raziriz::CurlGlobal curl;
  CountingList list;
  if (reader == "web") {
    (void)raziriz::WebRequest(url, {.timeoutSeconds = kTimeoutSeconds});
  } else if (reader == "direct") {
    raziriz::Bytes raw;
    (void)raziriz::DirectHttpRequest(url, {.timeoutSeconds = kTimeoutSeconds, .responseBody = &raw});
  } else if (reader == "pptv") {
    raziriz::LoadPptvPosters(list, {.baseUrl = url});
  } else if (reader == "qq") {
    raziriz::LoadTencentPosters(list, {.baseUrl = url});
  } else if (reader == "home") {
    raziriz::LoadHomeFeedRows(list, raziriz::FetchHomeFeed(url + "/haibao"));
  } else if (reader == "download") {
    std::string folder = (std::filesystem::temp_directory_path() / "fault-memory-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return 3;
    const std::vector<raziriz::PictureRow> rows = {{.platform = "qq", .number = "1", .imageUrl = url + "/p.jpg"}};
    (void)raziriz::DownloadPictures(rows, folder,
                                    {.connectTimeout = std::chrono::seconds(kTimeoutSeconds),
                                     .stallTimeout = std::chrono::seconds(kTimeoutSeconds)});
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
#ifdef RAZIRIZ_FAULT_MEMORY_PREVIEW
  } else if (reader == "preview") {
    // The window's fetch and the box's decode, fitted into the preview box.
    const raziriz::Bytes bytes = raziriz::WebRequest(url + "/p.jpg", {.timeoutSeconds = kTimeoutSeconds});
    (void)raziriz::app::PreviewImage(bytes, QSize(645, 220));
#endif
  } else if (reader != "base") {
    return 2;
  }
  // The peak resident size of this process, for the parent.
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof(line), status) != nullptr) {
      if (std::string_view(line).starts_with("VmHWM:")) std::fputs(line, stdout);
    }
    std::fclose(status);
  }
  return 0;
}

struct Measure {
  double peakMiB = 0;
  double seconds = 0;
  bool ok = false;
};

Measure RunChild(const std::string& self, std::string_view reader, const std::string& url) {
  std::string program(self);
  std::string readerText(reader);
  std::string urlText(url);
  std::vector<char*> argv = {program.data(), readerText.data(), urlText.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  Measure measure;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return measure;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  if (spawned != 0) return measure;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return measure;
  measure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::size_t at = report.find("VmHWM:");
  if (at != std::string::npos) measure.peakMiB = std::strtod(report.c_str() + at + 6, nullptr) / 1024.0;  // kB
  measure.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return measure;
}

bool Stalls(FaultCase fault) { return fault == FaultCase::NeverAnswers || fault == FaultCase::StallMidBody; }

// The page and flood marker each reader looks for, as the tests use them.
struct Reader {
  const char* name;
  const char* page;  // fixture, or nullptr for the server's own page
  const char* floodMarker;
  bool source;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) return RunOneCall(argv[1], argv[2]);
  const std::string self = "/proc/self/exe";
  char path[4096];
  const ssize_t length = readlink(self.c_str(), path, sizeof(path) - 1);
  if (length <= 0) return 1;
  const std::string program(path, static_cast<std::size_t>(length));

  const Reader readers[] = {
      {"web", nullptr, "<div class=\"focus\">", false},
      {"direct", nullptr, "<div class=\"focus\">", false},
      {"pptv", "pptv/index.html", "<!--\xE6\xA0\x87\xE9\xA2\x98\xE5\x92\x8C\xE5\xB0\x8F\xE5\x9B\xBE s-->", true},
      {"qq", "qq/index.html", "data-bgimage=\"", true},
      {"home", "home_feed.html", "<p style=\"text-align: center;\">", true},
#ifdef RAZIRIZ_FAULT_MEMORY_PREVIEW
      {"preview", nullptr, "<div class=\"focus\">", false},
#endif
      {"download", nullptr, "<div class=\"focus\">", false},
  };
  const raziriz::CurlGlobal curl;
  const Measure base = RunChild(program, "base", "http://127.0.0.1:1/");
  std::printf("base (libcurl set up, no call): %.1f MiB\n\n", base.peakMiB);
  std::printf("%-22s", "case (MiB / s)");
  for (const Reader& reader : readers) std::printf(" | %-14s", reader.name);
  std::printf("\n");
  for (const FaultCase fault : raziriz::testing::AllFaultCases()) {
    std::printf("%-22s", std::string(raziriz::testing::FaultCaseName(fault)).c_str());
    for (const Reader& reader : readers) {
      if (reader.source && Stalls(fault)) {
        std::printf(" | %-14s", "-");
        continue;
      }
      FaultServer server(fault);
      if (reader.page != nullptr) server.SetPage(raziriz::testing::ReadFixture(reader.page));
      server.SetFloodMarker(reader.floodMarker);
      const Measure measure = RunChild(program, reader.name, server.BaseUrl());
      char cell[32];
      std::snprintf(cell, sizeof(cell), "%6.1f %5.1f%s", measure.peakMiB, measure.seconds, measure.ok ? "" : " !");
      std::printf(" | %-14s", cell);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  return 0;
}
