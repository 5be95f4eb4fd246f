// The download engine against every case of the hostile server: each picture
// ends within its time-out, a failed one leaves no file and no temporary file
// and says why, and the good picture of the same run is saved byte for byte.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "save/download.h"
#include "save/file_names.h"
#include "tests/save/save_test_support.h"
#include "tests/support/fault_server.h"

namespace raziriz {
namespace {

using namespace std::chrono_literals;
using testing::FaultCase;
using testing::FaultServer;
using testing::NamesIn;
using testing::TempFolder;

const CurlGlobal gCurl;

constexpr auto kStall = 2s;

// What becomes of a case's picture.
struct Case {
  FaultCase fault;
  const char* reason;     // a part of the failure's reason; nullptr: saved
  const char* extension;  // of the saved file
  std::size_t bytes;      // the saved file's size; 0: testing::ServedBody(fault) byte for byte
};

// The cases that answer 200 with a whole body are saved as they came: the
// engine keeps what the address gives and names it by its first bytes.
const Case kCases[] = {
    {FaultCase::NeverAnswers, "timed out", nullptr, 0},
    {FaultCase::StallMidBody, "timed out", nullptr, 0},
    {FaultCase::CloseMidBody, "transfer closed with 1000 bytes remaining", nullptr, 0},
    {FaultCase::MalformedChunk, "chunk", nullptr, 0},
    {FaultCase::CorruptGzip, "unencoding", nullptr, 0},
    {FaultCase::GzipBomb, "exceeds the 64 MiB limit", nullptr, 0},
    {FaultCase::HugeContentLength, "exceeds the 64 MiB limit", nullptr, 0},
    {FaultCase::ManyHeaderLines, "", nullptr, 0},
    {FaultCase::HugeHeaderLine, "", nullptr, 0},
    {FaultCase::RedirectLoop, "Maximum (10) redirects followed", nullptr, 0},
    {FaultCase::RedirectToFile, "file", nullptr, 0},
    {FaultCase::RedirectToFtp, "ftp", nullptr, 0},
    {FaultCase::HugeBody, "exceeds the 64 MiB limit", nullptr, 0},
    {FaultCase::StartMarkerFlood, nullptr, "bin", testing::kFloodBytes},
    {FaultCase::RandomBytes, nullptr, "bin", testing::kRandomBytes},
    {FaultCase::Gb2312PageHoldsUtf8, nullptr, "bin", 0},
    {FaultCase::Utf8PageHoldsGbk, nullptr, "bin", 0},
    {FaultCase::Utf8PageHoldsRandom, nullptr, "bin", 0},
    {FaultCase::Gb2312PageHoldsRandom, nullptr, "bin", 0},
    {FaultCase::HugePng, nullptr, "png", 0},
    {FaultCase::HugeJpeg, nullptr, "jpg", 0},
};

bool Stalls(FaultCase fault) { return fault == FaultCase::NeverAnswers || fault == FaultCase::StallMidBody; }

TEST(FaultDownloadTest, EveryCaseEndsInTimeAndLeavesOnlyWholePictures) {
  ASSERT_EQ(std::size(kCases), testing::AllFaultCases().size());
  testing::PictureServer good;
  const std::string picture = testing::Picture(testing::kJpegMagic, 3000, 'g');
  good.Serve("/good.jpg", picture);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::FaultCaseName(c.fault));
    FaultServer server(c.fault);
    TempFolder folder;
    const std::vector<PictureRow> rows = {
        {.platform = "qq", .number = "1", .title = "fault", .imageUrl = server.BaseUrl() + "/p.jpg"},
        {.platform = "qq", .number = "2", .title = "good", .imageUrl = good.Url("/good.jpg")},
    };
    const auto start = std::chrono::steady_clock::now();
    const DownloadSummary summary =
        DownloadPictures(rows, folder.path(), {.connectTimeout = kStall, .stallTimeout = kStall});
    const auto took = std::chrono::steady_clock::now() - start;

    // A stall ends within a second of its limit (two more of slack here).
    if (Stalls(c.fault)) {
      EXPECT_GE(took, kStall);
      EXPECT_LT(took, kStall + 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    } else {
      EXPECT_LT(took, 60s);
    }
    EXPECT_EQ(server.TrapConnections(), 0);

    std::set<std::string> expected = {"qq-2-good.jpg"};
    const SaveResult& result = summary.rows.at(0);
    if (c.reason != nullptr) {
      EXPECT_EQ(result.status, SaveStatus::Failed);
      EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
      EXPECT_FALSE(result.reason.empty());
      EXPECT_EQ(summary.Line(), "saved 1, skipped 0, failed 1");
    } else {
      const std::string name = PictureFileName("qq", "1", "fault", c.extension);
      expected.insert(name);
      EXPECT_EQ(result.status, SaveStatus::Saved) << result.reason;
      const std::string saved = testing::ReadFile(folder.path() / name);
      if (c.bytes != 0) {
        EXPECT_EQ(saved.size(), c.bytes);
      } else {
        EXPECT_TRUE(saved == testing::ServedBody(c.fault)) << saved.size() << " bytes";
      }
      EXPECT_EQ(summary.Line(), "saved 2, skipped 0, failed 0");
    }
    // Nothing else: no temporary file of the failed picture either.
    EXPECT_EQ(NamesIn(folder.path()), expected);
    EXPECT_EQ(testing::ReadFile(folder.path() / "qq-2-good.jpg"), picture);
  }
}

}  // namespace
}  // namespace raziriz
