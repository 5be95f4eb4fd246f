// The download engine as the window runs it: on a worker thread, cancelled from
// another thread while transfers are under way.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "save/download.h"
#include "tests/save/save_test_support.h"

namespace raziriz {
namespace {

using namespace std::chrono_literals;
using testing::NamesIn;
using testing::TempFolder;

const CurlGlobal gCurl;

TEST(DownloadThreadTest, CancelFromAnotherThreadStopsEveryTransferAndLeavesNoPartialFile) {
  testing::PictureServer server;
  server.Serve("/quick", testing::Picture(testing::kJpegMagic));
  // Slow bodies that never end: only the cancel can stop them.
  server.ServeEndless("/slow", 1000, 20ms);
  TempFolder folder;
  std::vector<PictureRow> rows = {
      {.platform = "qq", .number = "1", .title = "quick", .imageUrl = server.Url("/quick")}};
  for (int i = 2; i <= 12; ++i) {
    rows.push_back({.platform = "qq", .number = std::to_string(i), .title = "slow", .imageUrl = server.Url("/slow")});
  }

  std::atomic<bool> cancel{false};
  std::atomic<std::size_t> done{0};
  DownloadSummary summary;
  std::thread worker([&] {
    summary = DownloadPictures(rows, folder.path(),
                               {.cancel = &cancel, .onProgress = [&](const DownloadProgress& p) { done = p.done; }});
  });
  // Wait until the quick picture is saved and slow ones are half written.
  while (done.load() < 1 || NamesIn(folder.path()).size() < 4) std::this_thread::sleep_for(5ms);
  cancel = true;
  worker.join();

  EXPECT_EQ(summary.Line(), "saved 1, skipped 0, failed 0, cancelled 11");
  EXPECT_EQ(summary.rows[0].status, SaveStatus::Saved);
  EXPECT_EQ(summary.rows[5].status, SaveStatus::Cancelled);
  EXPECT_EQ(summary.rows[11].reason, "cancelled");
  EXPECT_EQ(NamesIn(folder.path()), std::set<std::string>{"qq-1-quick.jpg"});
  EXPECT_EQ(done.load(), 1u);
}

}  // namespace
}  // namespace raziriz
