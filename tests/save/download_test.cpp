/*
 * Tests DownloadPictures end to end against a local picture server. Each test serves bodies,
 * builds PictureRow lists with Row, downloads into a TempFolder, and then checks three things: the
 * names left in the folder, the file contents, and the summary line with its per-row status and
 * reason. The cases cover naming by a body's first bytes, title cleaning, carrying on after
 * failures, files that already exist, size caps, address escaping with connect-to rules, and a
 * target folder that cannot be made.
 */
#include "save/download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "tests/save/save_test_support.h"

namespace raziriz {
namespace {

using namespace std::chrono_literals;
using testing::NamesIn;
using testing::Picture;
using testing::PictureServer;
using testing::ReadFile;
using testing::TempFolder;

// Namespace-scope object, so it is constructed before any test in this file runs and lives until
// all of them end.
const CurlGlobal gCurl;

const std::string kJpeg = Picture(testing::kJpegMagic, 3000, 'j');
const std::string kPng = Picture(testing::kPngMagic, 2000, 'n');
// The length 16 is passed explicitly because the header holds NUL bytes, and the const char*
// constructor would stop at the first one.
const std::string kWebp = Picture(std::string("RIFF\0\0\0\0WEBPVP8 ", 16), 1500, 'w');
const std::string kGif = Picture("GIF89a", 800, 'g');

// Platform is fixed to "qq", so a saved name reads platform-number-title.extension; for example,
// Row("a", url) serving a JPEG gives qq-1-a.jpg.
PictureRow Row(std::string title, std::string url, std::string number = "1") {
  return {.platform = "qq", .number = std::move(number), .title = std::move(title), .imageUrl = std::move(url)};
}

// Keeps row order, so reasons[i] belongs to rows[i].
std::vector<std::string> Reasons(const DownloadSummary& summary) {
  std::vector<std::string> reasons;
  for (const SaveResult& row : summary.rows) reasons.push_back(row.reason);
  return reasons;
}

// Twelve rows: six are saved and six fail, and no failure stops the rows after it.
TEST(DownloadPicturesTest, SavesEveryFormatUnderSafeNamesAndGoesOnPastFailures) {
  PictureServer server;
  server.Serve("/a.jpg", kJpeg);
  server.Serve("/b", kPng);
  server.Serve("/c", kWebp);
  server.Serve("/d", kGif);
  server.Serve("/page", "<html>not a picture</html>");
  server.Serve("/missing", "gone", 404);
  server.Serve("/empty", "");
  server.Handle("/moved", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(server.Url("/a.jpg"));
  });
  server.Handle("/to-file", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("file:///etc/passwd");
  });
  TempFolder folder;
  const std::vector<PictureRow> rows = {
      Row("../../x", server.Url("/a.jpg"), "1"),
      Row("CON", server.Url("/missing"), "2"),
      Row("tab\there/and\\slash", server.Url("/b"), "3"),
      Row("\xBA\xA3\xB1\xA8", server.Url("/c"), "4"),  // GBK for "海报"
      Row(".hidden", server.Url("/d"), "5"),
      Row("page", server.Url("/page"), "6"),
      Row("refused", "http://127.0.0.1:1/x.jpg", "7"),
      Row("local", "file:///etc/passwd", "8"),
      Row("redirected to local", server.Url("/to-file"), "9"),
      Row("", "", "10"),
      Row("empty", server.Url("/empty"), "11"),
      Row("redirected", server.Url("/moved"), "12"),
  };
  std::vector<std::size_t> doneSeen;
  std::set<std::string> namesSeen;
  // Runs once per row; total stays rows.size() while done counts up.
  auto onProgress = [&](const DownloadProgress& p) {
    EXPECT_EQ(p.total, rows.size());
    doneSeen.push_back(p.done);
    namesSeen.insert(std::string(p.name));
  };
  const DownloadSummary summary = DownloadPictures(rows, folder.path(), {.onProgress = onProgress});

  // The GBK title shows up as UTF-8 in its name, "../../x" keeps its dots but loses its slashes,
  // and the HTML page is saved as .bin rather than refused.
  const std::set<std::string> saved = {
      "qq-1-.._.._x.jpg", "qq-3-tab_here_and_slash.png", "qq-4-\xE6\xB5\xB7\xE6\x8A\xA5.webp", "qq-5-.hidden.gif",
      "qq-6-page.bin",    "qq-12-redirected.jpg"};
  EXPECT_EQ(NamesIn(folder.path()), saved);
  EXPECT_EQ(ReadFile(folder.path() / "qq-1-.._.._x.jpg"), kJpeg);
  EXPECT_EQ(ReadFile(folder.path() / "qq-3-tab_here_and_slash.png"), kPng);
  EXPECT_EQ(ReadFile(folder.path() / "qq-12-redirected.jpg"), kJpeg);
  EXPECT_EQ(summary.Line(), "saved 6, skipped 0, failed 6");
  EXPECT_EQ(summary.rows[0].file, folder.path() / "qq-1-.._.._x.jpg");

  const std::vector<std::string> reasons = Reasons(summary);
  EXPECT_EQ(reasons[1], "HTTP 404");
  EXPECT_TRUE(reasons[6].starts_with("Failed to connect to 127.0.0.1 port 1")) << reasons[6];
  EXPECT_TRUE(reasons[7].starts_with("Protocol \"file\" not supported")) << reasons[7];
  EXPECT_TRUE(reasons[8].starts_with("Protocol \"file\" not supported")) << reasons[8];
  EXPECT_EQ(reasons[9], "no picture address");
  EXPECT_EQ(reasons[10], "empty picture");
  for (std::size_t i : {0, 2, 3, 4, 5, 11}) EXPECT_EQ(summary.rows[i].status, SaveStatus::Saved) << i;

  // Progress after every row, counting up; failed rows named without extension.
  EXPECT_EQ(doneSeen, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // A saved row is reported under its full file name.
  EXPECT_TRUE(namesSeen.contains("qq-1-.._.._x.jpg"));
  // Row 2 failed before its format was known, so its progress name has no extension.
  EXPECT_TRUE(namesSeen.contains("qq-2-CON"));
}

// Row 0 matches the existing file byte for byte and is skipped; that file is reported as its
// result. Row 1 differs from the existing qq-2-b.png, so it is saved beside it as " (2)". Row 2
// then finds that copy identical and is skipped.
TEST(DownloadPicturesTest, SkipsIdenticalFilesAndKeepsDifferentOnesBeside) {
  PictureServer server;
  server.Serve("/a", kJpeg);
  server.Serve("/b", kPng);
  TempFolder folder;
  testing::WriteFile(folder.path() / "qq-1-a.jpg", kJpeg);
  testing::WriteFile(folder.path() / "qq-2-b.png", "someone else's file");
  const std::vector<PictureRow> rows = {Row("a", server.Url("/a"), "1"), Row("b", server.Url("/b"), "2"),
                                        Row("b", server.Url("/b"), "2")};

  const DownloadSummary summary = DownloadPictures(rows, folder.path());

  EXPECT_EQ(summary.Line(), "saved 1, skipped 2, failed 0");
  EXPECT_EQ(summary.rows[0].status, SaveStatus::Skipped);
  EXPECT_EQ(summary.rows[0].file, folder.path() / "qq-1-a.jpg");
  EXPECT_EQ(summary.rows[1].file, folder.path() / "qq-2-b (2).png");  // the same row twice: saved once
  EXPECT_EQ(summary.rows[2].file, folder.path() / "qq-2-b (2).png");
  EXPECT_EQ(ReadFile(folder.path() / "qq-2-b.png"), "someone else's file");
  EXPECT_EQ(ReadFile(folder.path() / "qq-2-b (2).png"), kPng);
  EXPECT_EQ(NamesIn(folder.path()), (std::set<std::string>{"qq-1-a.jpg", "qq-2-b.png", "qq-2-b (2).png"}));
}

TEST(DownloadPicturesTest, LeavesNoFileForCutOrOversizedPictures) {
  PictureServer server;
  server.ServeCut("/cut", 4000, 3000);
  server.Serve("/announced-big", Picture(testing::kJpegMagic, 5000));
  // Shared with the server and read after the run as the number of body bytes it sent.
  auto endlessSent = std::make_shared<std::atomic<std::size_t>>(0);
  server.ServeEndless("/endless", 1000, 1ms, endlessSent);
  server.Serve("/at-cap", Picture(testing::kJpegMagic, 4096));
  TempFolder folder;
  const std::vector<PictureRow> rows = {
      Row("cut", server.Url("/cut"), "1"), Row("big", server.Url("/announced-big"), "2"),
      Row("endless", server.Url("/endless"), "3"), Row("at cap", server.Url("/at-cap"), "4")};

  // A body of exactly 4096 bytes is saved, so the cap admits its own size. Anything larger fails,
  // whether it is announced up front or found while reading.
  const DownloadSummary summary = DownloadPictures(rows, folder.path(), {.maxPictureBytes = 4096});

  EXPECT_EQ(NamesIn(folder.path()), std::set<std::string>{"qq-4-at cap.jpg"});
  EXPECT_EQ(summary.Line(), "saved 1, skipped 0, failed 3");
  EXPECT_TRUE(summary.rows[0].reason.starts_with("transfer closed with 1000 bytes remaining"))
      << summary.rows[0].reason;
  EXPECT_EQ(summary.rows[1].reason, "exceeds the 4096 bytes limit");
  EXPECT_EQ(summary.rows[2].reason, "exceeds the 4096 bytes limit");
  // Abandoned once past the cap: read on, the endless body would never end.
  EXPECT_LT(endlessSent->load(), 8u * 1024 * 1024);
}

// Without options the cap is 64 MiB, and an endless body is refused by that cap with no file left.
TEST(DownloadPicturesTest, RefusesPicturesOverTheDefaultCap) {
  PictureServer server;
  server.ServeEndless("/flood", 256 * 1024, 0ms);
  TempFolder folder;
  const std::vector<PictureRow> rows = {Row("flood", server.Url("/flood"))};
  const DownloadSummary summary = DownloadPictures(rows, folder.path());
  EXPECT_EQ(summary.rows[0].reason, "exceeds the 64 MiB limit");
  EXPECT_TRUE(NamesIn(folder.path()).empty());
}

TEST(DownloadPicturesTest, SendsAddressesAsABrowserDoesAndHonoursConnectTo) {
  PictureServer server;
  std::mutex mutex;
  std::vector<std::string> hosts;
  // The handler may run on several server threads at once, so the Host list is guarded by the
  // mutex.
  server.Handle("/.*", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    hosts.push_back(request.get_header_value("Host"));
    response.set_content(kJpeg, "image/jpeg");
  });
  TempFolder folder;
  const std::string port = std::to_string(server.port());
  // GBK "海报", a space, an existing escape, reserved characters and the
  // characters a browser escapes.
  const std::vector<PictureRow> rows = {
      Row("a", server.Url("/p/\xBA\xA3\xB1\xA8 1%41.jpg?x=1&y=[2]"), "1"),
      Row("b", server.Url("/q/\"<>\\^`{|}.jpg"), "2"),
      Row("c", "http://pictures.example:" + port + "/r.jpg", "3"),
  };

  SetConnectToRules({"pictures.example:" + port + ":127.0.0.1:" + port});
  const DownloadSummary summary = DownloadPictures(rows, folder.path());
  SetConnectToRules({});

  // Streams rows[2].reason on failure, because the connect-to row is the one expected to break.
  EXPECT_EQ(summary.Line(), "saved 3, skipped 0, failed 0") << summary.rows[2].reason;
  const std::vector<std::string> targets = server.Targets();
  const std::set<std::string> seen(targets.begin(), targets.end());
  EXPECT_EQ(seen, (std::set<std::string>{"/p/%E6%B5%B7%E6%8A%A5%201%41.jpg?x=1&y=[2]",
                                         "/q/%22%3C%3E%5C%5E%60%7B%7C%7D.jpg", "/r.jpg"}));
  EXPECT_TRUE(std::find(hosts.begin(), hosts.end(), "pictures.example:" + port) != hosts.end());
}

// A plain file named "file" stands where a folder is needed, so creating the target fails. Each
// row fails with that reason and no request reaches the server.
TEST(DownloadPicturesTest, FailsEveryRowWithoutFetchingWhenTheFolderCannotBeMade) {
  PictureServer server;
  server.Serve("/a", kJpeg);
  TempFolder folder;
  testing::WriteFile(folder.path() / "file", "x");
  const auto target = folder.path() / "file" / "pictures";
  const std::vector<PictureRow> rows = {Row("a", server.Url("/a"), "1"), Row("b", server.Url("/a"), "2")};

  const DownloadSummary summary = DownloadPictures(rows, target);

  EXPECT_EQ(summary.Line(), "saved 0, skipped 0, failed 2");
  EXPECT_EQ(summary.rows[1].reason, "cannot create the folder " + target.string() + ": Not a directory");
  EXPECT_TRUE(server.Targets().empty());

  // A missing folder is made, parents included.
  EXPECT_EQ(DownloadPictures(rows, folder.path() / "new" / "dir").Line(), "saved 2, skipped 0, failed 0");
}

}  // namespace
}  // namespace raziriz
