// raziriz-posters-cli end to end: the built program run against loopback sites
// through --base-url and on saved pages through --page, with the built-in and
// with changed or broken site rules, its output formats and its exit codes.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "save/file_names.h"
#include "sources/site_rules.h"
#include "tests/cli/host_sites.h"
#include "tests/sources/source_test_support.h"
#include "tests/support/fault_server.h"
#include "text/charset.h"

#ifndef RAZIRIZ_POSTERS_CLI
// This stays empty when the build passes no program path, and CliTest::SetUp then skips every
// test.
#define RAZIRIZ_POSTERS_CLI ""
#endif

namespace raziriz {
namespace {

using testing::FakeSite;
using testing::FixturePages;

// exitCode stays -1 when the program did not end by exiting, for example when a signal killed it
// (see RunCli).
struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Reads a whole file as raw bytes. A missing or unreadable file gives an empty string, because a
// stream that failed to open inserts nothing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Wraps an argument in single quotes for the shell. Each embedded quote becomes '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& argument) {
  std::string quoted = "'";
  for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A directory of its own for one run's output, removed afterwards: the tests run
// in parallel processes, and shared file names would mix their output.
class ScratchDir {
 public:
  // mkdtemp replaces the XXXXXX in place and creates the directory. If it fails, path_ stays empty
  // and the destructor removes nothing.
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "/raziriz_cli_XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    // A failed mkdtemp leaves an empty path, which must not be handed to remove_all.
    if (path_.empty()) return;
    std::error_code ignored;
    // Removal errors are swallowed so that a destructor never throws during test teardown.
    std::filesystem::remove_all(path_, ignored);
  }
  // Copying is deleted so that two objects can never remove the same directory.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes `bytes` to `folder`/`name`; returns the path.
std::string WriteFile(const std::string& folder, const std::string& name, const std::string& bytes) {
  const std::string path = folder + "/" + name;
  // The temporary ofstream is flushed and closed at the end of this statement, so the file is
  // complete before its path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Runs the built program through the shell with stdout and stderr sent to files in a private
// scratch directory. It reads both back before returning, after which the directory is removed.
CliResult RunCli(const std::vector<std::string>& arguments) {
  const ScratchDir dir;
  const std::string outPath = dir.path() + "/out.txt";
  const std::string errPath = dir.path() + "/err.txt";
  std::string command = ShellQuote(RAZIRIZ_POSTERS_CLI);
  for (const auto& argument : arguments) command += " " + ShellQuote(argument);
  // Input comes from /dev/null, so the program can never wait on the test's own standard input.
  command += " </dev/null >" + ShellQuote(outPath) + " 2>" + ShellQuote(errPath);
  const int status = std::system(command.c_str());
  CliResult result;
  // std::system returns a wait status. WIFEXITED is false when a signal ended the child, and that
  // case maps to -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

// Checks only the form of each lead byte and its continuation bytes. A lead of 0xxxxxxx means 1
// byte, 110xxxxx means 2, 1110xxxx means 3 and 11110xxx means 4. For example, 0xE5 >> 4 == 0xE
// gives 3, while a stray 0x80 matches no form, gives 0 and fails.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A lead byte that promises more bytes than remain also fails, such as a lone 0xE5 at the very
    // end.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      // Every following byte of the sequence must have the form 10xxxxxx.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This keeps every CLI test from running an empty command when the program was not built.
    if (std::string_view(RAZIRIZ_POSTERS_CLI).empty()) GTEST_SKIP() << "the command-line program is not built";
  }
};

// Each row is number, platform, title and picture address joined by tabs. The third fixture slide
// has no title, so two tabs sit side by side.
TEST_F(CliTest, PrintsOneTabSeparatedLinePerRow) {
  FakeSite site(FixturePages("pptv"));

  const CliResult result = RunCli({"pptv", "--base-url", site.BaseUrl()});

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            "1\tpptv\t大江大河\t//img.pptv.example/slide1.jpg\n"
            "2\tpptv\t山海情\t//img.pptv.example/slide2.jpg\n"
            "3\tpptv\t\t//img.pptv.example/slide3.jpg\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(CliTest, EverySiteFillsFromItsFixtures) {
  // The row counts are those of each site's fixture pages. The base URL gets a trailing slash
  // here, and the counts must still match.
  const std::pair<const char*, std::size_t> sites[] = {{"qq", 5},   {"youku", 3}, {"iqiyi", 3},
                                                       {"mgtv", 3}, {"letv", 2},  {"sohu", 6},
                                                       {"pptv", 3}, {"360", 7},   {"2345", 3}};
  for (const auto& [name, rows] : sites) {
    FakeSite site(FixturePages(name));
    const CliResult result = RunCli({name, "--base-url", site.BaseUrl() + "/"});
    EXPECT_EQ(result.exitCode, 0) << name;
    // Each row ends in one newline, so counting newlines counts rows.
    EXPECT_EQ(static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n')), rows) << name;
    EXPECT_TRUE(IsValidUtf8(result.out)) << name;
  }
}

// Tabs and line breaks inside a field become one space in the line format and
// escapes in JSON; quotes and backslashes are escaped in JSON.
TEST_F(CliTest, FieldsWithControlCharactersAndQuotes) {
  // One pptv slide sits between the block markers, and its title holds a tab, a quote, a backslash
  // and a CR LF pair.
  const std::string page =
      "=<!--标题和小图 s--><i data-source=\"//img/a.jpg\"></i>"
      "<span class=\"main\">A\tB\"C\\D\r\nE</span><span class=\"sub\"></span><!--标题和小图 e-->";
  FakeSite site(FakeSite::Pages{{"/", page}});

  const CliResult lines = RunCli({"pptv", "--base-url", site.BaseUrl()});
  const CliResult json = RunCli({"pptv", "--json", "--base-url", site.BaseUrl()});

  // In line output the tab and the CR LF pair each collapse to one space (A\tB gives "A B", D\r\nE
  // gives "D E"), while the quote and backslash pass through unchanged.
  EXPECT_EQ(lines.out, "1\tpptv\tA B\"C\\D E\t//img/a.jpg\n");
  // JSON keeps the title's characters, escaping the tab, quote, backslash, CR and LF, and the
  // array is printed one object per line.
  EXPECT_EQ(json.out,
            "[\n  {\"number\": \"1\", \"platform\": \"pptv\", \"title\": \"A\\tB\\\"C\\\\D\\r\\nE\", "
            "\"imageUrl\": \"//img/a.jpg\"}\n]\n");
}

// 2345 pages are taken as GBK without conversion: bytes that are not GBK must
// still leave valid UTF-8 (and so valid JSON).
TEST_F(CliTest, JsonStaysValidUtf8ForBytesThatAreNotGbk) {
  // The title starts with bytes 0xFF 0x80, which do not form a GBK character. The output must
  // still pass IsValidUtf8.
  const std::string page =
      "=" + GbkFromUtf8("<!-- 浮层广告   end -->") +
      "<img src=\"//img/x.jpg\"></a><span class=\"sTit\">\xFF\x80 z</span><span class=\"sDes\">//fn_slide";
  FakeSite site(FakeSite::Pages{{"/", page}});

  const CliResult json = RunCli({"2345", "--json", "--base-url", site.BaseUrl()});

  EXPECT_EQ(json.exitCode, 0);
  EXPECT_TRUE(IsValidUtf8(json.out)) << json.out;
  // Unlike the pptv cases, the protocol-relative //img/x.jpg comes out with https: in front for
  // 2345.
  EXPECT_NE(json.out.find("\"imageUrl\": \"https://img/x.jpg\""), std::string::npos) << json.out;
  // The readable rest of the title survives up to its closing quote.
  EXPECT_NE(json.out.find("z\""), std::string::npos) << json.out;
}

// The home source reads /haibao through a single POST, and its rows carry an empty platform field,
// which shows as two tabs after the number.
TEST_F(CliTest, HomeReadsTheMakersFeed) {
  FakeSite site(FakeSite::Pages{
      {"/haibao",
       "=<html><img data-srcset=\"https://img.example/p1.jpg\"><p style=\"text-align: center;\">海报一</p></html>"}});

  const CliResult result = RunCli({"home", "--base-url", site.BaseUrl()});

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "1\t\t海报一\thttps://img.example/p1.jpg\n");
  EXPECT_EQ(site.Seen(), (std::vector<std::string>{"POST /haibao"}));
}

// Usage errors, unreachable sites, and --quiet: the exit code stays, the
// messages go.
TEST_F(CliTest, ExitCodes) {
  const std::string dead = testing::DeadBaseUrl();
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;  // expected stdout; "*" for any non-empty text
    // This is true when stderr must hold some text and false when it must be empty.
    bool errorText;
  };
  // Usage errors exit 2, sites that cannot be read exit 1, and --help exits 0 with the usage on
  // stdout. --quiet empties stderr but keeps the exit code. Two SITE words ("pptv", "qq") count as
  // a usage error.
  const Case cases[] = {
      {{}, 2, "", true},
      {{"nosuchsite"}, 2, "", true},
      {{"pptv", "--base-url"}, 2, "", true},
      {{"pptv", "--base-url", "ftp://127.0.0.1"}, 2, "", true},
      {{"pptv", "--frobnicate"}, 2, "", true},
      {{"pptv", "qq"}, 2, "", true},
      {{"pptv", "--connect-to", "www.pptv.com:443"}, 2, "", true},
      {{"pptv", "--download"}, 2, "", true},
      {{"all", "--page", "a.html"}, 2, "", true},
      {{"nosuchsite", "--quiet"}, 2, "", false},
      {{"--help"}, 0, "*", false},
      // A site that cannot be reached: no rows, exit 1, and why on stderr.
      {{"sohu", "--base-url", dead}, 1, "", true},
      {{"qq", "--json", "--base-url", dead}, 1, "[]\n", true},
      {{"home", "--base-url", dead}, 1, "", true},
      {{"qq", "--quiet", "--base-url", dead}, 1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CliResult result = RunCli(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    // For --help only the usage line is searched for, not the whole text.
    if (c.out == "*") {
      EXPECT_NE(result.out.find("raziriz-posters-cli SITE"), std::string::npos);
    } else {
      EXPECT_EQ(result.out, c.out);
    }
    // Only whether stderr is empty is compared, because the wording of connection errors may vary.
    EXPECT_EQ(!result.err.empty(), c.errorText) << result.err;
  }
}

// What stderr says about each page, and the exit code it comes to: a failed
// page wins over rows printed, rows printed over a page without slides.
TEST_F(CliTest, SaysWhatHappenedToEachPage) {
  const std::string dead = testing::DeadBaseUrl();
  // This site serves no pages, so the request answers 404.
  FakeSite nothing(FakeSite::Pages{});
  FakeSite noBlock(FakeSite::Pages{{"/", "=<html>a new design</html>"}});
  FakeSite emptyBlock(FakeSite::Pages{{"/", "=<!--标题和小图 s--><!--标题和小图 e-->"}});
  FakeSite noPosters(FakeSite::Pages{{"/haibao", "=<html>no posters today</html>"}});
  // Only two of sohu's three pages exist, so /comic/ answers 404 while the other two still print
  // rows, and the exit is 1.
  FakeSite sohuTwoOfThree(FakeSite::Pages{{"/movie/", "sohu/movie.html"}, {"/drama/", "sohu/drama.html"}});
  // All of sohu's fixtures, except that /comic/ has no carousel block. Rows from the other pages
  // make the exit 0 despite the message.
  auto sohuNoComic = FixturePages("sohu");
  sohuNoComic["/comic/"] = "=<html>a new design</html>";
  FakeSite sohuNoSlides(sohuNoComic);
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    bool rows;
    std::vector<std::string> messages;  // each message line starts with its entry
  };
  const std::string p = "raziriz-posters-cli: ";
  // Pages that loaded but held no block or no slides exit 3. Any page that failed to load exits 1.
  const Case cases[] = {
      {{"pptv", "--base-url", dead}, 1, false, {p + "pptv: " + dead + "/: Failed to connect"}},
      {{"letv", "--base-url", dead}, 1, false, {p + "letv: " + dead + "/: Failed to connect"}},
      {{"pptv", "--base-url", nothing.BaseUrl()}, 1, false, {p + "pptv: " + nothing.BaseUrl() + "/: HTTP 404"}},
      {{"pptv", "--base-url", noBlock.BaseUrl()},
       3,
       false,
       {p + "pptv: " + noBlock.BaseUrl() + "/: the carousel block was not found (the site may have changed its page)"}},
      {{"pptv", "--base-url", emptyBlock.BaseUrl()},
       3,
       false,
       {p + "pptv: " + emptyBlock.BaseUrl() + "/: no slides were found (the site may have changed its page)"}},
      {{"home", "--base-url", noPosters.BaseUrl()},
       3,
       false,
       {p + "home: " + noPosters.BaseUrl() + "/haibao: no slides were found"}},
      {{"sohu", "--base-url", sohuTwoOfThree.BaseUrl()},
       1,
       true,
       {p + "sohu: " + sohuTwoOfThree.BaseUrl() + "/comic/: HTTP 404"}},
      {{"sohu", "--base-url", sohuNoSlides.BaseUrl()},
       0,
       true,
       {p + "sohu: " + sohuNoSlides.BaseUrl() + "/comic/: no slides were found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CliResult result = RunCli(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(!result.out.empty(), c.rows) << result.out;
    std::vector<std::string> lines;
    std::istringstream err(result.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), c.messages.size()) << result.err;
    // starts_with leaves the rest of each line, such as the connection error's detail, uncompared.
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(c.messages[i])) << lines[i];
  }
}

// ---- all and --connect-to ------------------------------------------------------

// The nine sites at once, each under its own host name through --connect-to
// (HTTPS on port 443 and LeTV's plain HTTP on port 80), one of them unreachable:
// the others' rows come in site order exactly as their single runs print them.
TEST_F(CliTest, AllRunsTheNineSitesAtOnceInSiteOrder) {
  // youku is left out of the hosted sites, so its host cannot be reached, as the exit codes below
  // expect.
  const testing::HostSites web({"youku"});
  std::string expected;
  std::size_t lines = 0;
  // Each site runs alone first. Their outputs, joined in BuiltInSites order, are exactly what
  // "all" must print.
  for (const SiteRules& site : BuiltInSites()) {
    std::vector<std::string> arguments = {site.name};
    for (const std::string& argument : web.Arguments()) arguments.push_back(argument);
    const CliResult single = RunCli(arguments);
    SCOPED_TRACE(site.name);
    // youku alone fails with exit 1 and no rows, and every other site succeeds with rows.
    EXPECT_EQ(single.exitCode, site.name == "youku" ? 1 : 0) << single.err;
    EXPECT_EQ(single.out.empty(), site.name == "youku");
    expected += single.out;
    lines += static_cast<std::size_t>(std::count(single.out.begin(), single.out.end(), '\n'));
  }
  EXPECT_EQ(lines, 32u);  // the fixtures' rows, youku's 3 left out

  std::vector<std::string> arguments = {"all"};
  for (const std::string& argument : web.Arguments()) arguments.push_back(argument);
  const CliResult all = RunCli(arguments);
  EXPECT_EQ(all.exitCode, 1);
  EXPECT_EQ(all.out, expected);
  // youku's failure is the only line on stderr, and it names the host that --connect-to redirects.
  EXPECT_TRUE(all.err.starts_with("raziriz-posters-cli: youku: https://www.youku.com: Failed to connect")) << all.err;
  EXPECT_EQ(std::count(all.err.begin(), all.err.end(), '\n'), 1) << all.err;

  // With every site hosted, "all" succeeds with nothing on stderr.
  const testing::HostSites everyone;
  arguments = {"all", "--json"};
  for (const std::string& argument : everyone.Arguments()) arguments.push_back(argument);
  const CliResult json = RunCli(arguments);
  EXPECT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.err, "");
  // This gives 35 objects: 5+3+3+3+2+6+3+7+3 fixture rows, the 32 above plus youku's 3.
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '{'), 35);
}

// ---- --download ------------------------------------------------------------------

// A LeTV page (its slides carry whole picture addresses and titles of any
// length) with one slide per entry: {address, title}.
std::string LetvPage(const std::vector<std::pair<std::string, std::string>>& slides) {
  std::string page = "<html><head><meta charset=\"utf-8\"></head><body>\n";
  // Each slide becomes one div whose background-image holds the address, followed by an anchor
  // whose title attribute holds the title.
  for (const auto& [address, title] : slides) {
    page += "<div style=\"background-image:url(" + address + ");background-color:#000\"data-state-report=\"x\">" +
            "<a title=\"" + title + "\"target=\"_blank\"href=\"#\"></a></div>\n";
  }
  return page + "</body></html>\n";
}

// Names are sorted so comparisons do not depend on directory order. directory_iterator throws if
// the folder does not exist.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The wiring of --download to the download engine (whose own tests cover names,
// collisions and limits in depth): hostile titles land inside DIR under the
// engine's safe names, --json names each file or error, a second run skips what
// is there, a changed file is kept beside a new one, failures leave nothing
// behind and end with exit 1; the rows printed never change.
TEST_F(CliTest, DownloadSavesEveryPrintedRowsPicture) {
  testing::LoopbackServer pictures;
  const std::string jpeg("\xFF\xD8\xFF\xE0picture-a", 13);
  const std::string png("\x89PNG\r\n\x1A\npicture-b", 17);
  // Every picture is served as image/jpeg whatever its bytes, so the expected extensions (png and
  // gif included) cannot come from the content type alone.
  const auto serve = [&pictures](const std::string& path, const std::string& bytes) {
    pictures.Serve(path, {.status = 200, .body = bytes, .contentType = "image/jpeg", .headers = {}});
  };
  // Serve takes a regular expression, so the dot is escaped.
  serve("/a\\.jpg", jpeg);
  serve("/b\\.png", png);
  serve("/c\\.gif", "GIF89a-picture-c");
  serve("/d\\.jpg", jpeg + "d");
  std::string longTitle;
  for (int i = 0; i < 100; ++i) longTitle += "海";  // 300 bytes of UTF-8
  // The titles hold a path climbing upward, a reserved device name, a tab with both kinds of
  // slash, and an overlong run of CJK characters.
  const std::vector<std::pair<std::string, std::string>> good = {
      {pictures.BaseUrl() + "/a.jpg", "../../x"},
      {pictures.BaseUrl() + "/b.png", "CON"},
      {pictures.BaseUrl() + "/c.gif", "a\tb/c\\d"},
      {pictures.BaseUrl() + "/d.jpg", longTitle},
  };
  const std::vector<std::string> extensions = {"jpg", "png", "gif", "jpg"};
  const ScratchDir dir;
  const std::string page = WriteFile(dir.path(), "good.html", LetvPage(good));
  const std::string folder = dir.path() + "/posters";

  const CliResult first = RunCli({"letv", "--page", page, "--json", "-o", folder});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err, "raziriz-posters-cli: saved 4, skipped 0, failed 0\n");
  const auto json = nlohmann::json::parse(first.out);
  ASSERT_EQ(json.size(), 4u);
  std::vector<std::string> expectedNames;
  for (std::size_t i = 0; i < good.size(); ++i) {
    // The expected name comes from the row number as text, the title's GBK bytes and the
    // extension. The second slide, for example, gives PictureFileName("letv", "2", "CON", "png").
    const std::string name =
        PictureFileName("letv", std::to_string(i + 1), GbkFromUtf8(good[i].second), extensions[i]);
    EXPECT_EQ(json[i]["file"], folder + "/" + name);
    EXPECT_FALSE(json[i].contains("error"));
    // The JSON title stays the original UTF-8 text, not the GBK bytes used for the name.
    EXPECT_EQ(json[i]["title"], good[i].second);
    expectedNames.push_back(name);
  }
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(FilesIn(folder), expectedNames);
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"good.html", "posters"}));  // nothing climbed out
  // The name uses "CON" directly, since its GBK bytes are the same ASCII.
  EXPECT_EQ(ReadFile(folder + "/" + PictureFileName("letv", "2", "CON", "png")), png);

  // The same pictures again: skipped; the lines printed are those without -o.
  const CliResult again = RunCli({"letv", "--page", page, "-o", folder});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.err, "raziriz-posters-cli: saved 0, skipped 4, failed 0\n");
  // Downloading changes no printed line, so stdout with -o equals a run without it.
  EXPECT_EQ(again.out, RunCli({"letv", "--page", page}).out);

  // A file changed since is kept; the picture goes beside it.
  const std::string first1 = folder + "/" + PictureFileName("letv", "1", "../../x", "jpg");
  // The first picture's file is overwritten with other content to stand for a hand edit.
  WriteFile(folder, PictureFileName("letv", "1", "../../x", "jpg"), "edited by hand");
  const CliResult changed = RunCli({"letv", "--page", page, "--download=" + folder});
  // Only the edited picture is saved again, and the three untouched files count as skipped.
  EXPECT_EQ(changed.err, "raziriz-posters-cli: saved 1, skipped 3, failed 0\n");
  EXPECT_EQ(ReadFile(first1), "edited by hand");
  // The new copy goes under NumberedFileName(..., 2) beside the kept file.
  EXPECT_EQ(ReadFile(folder + "/" + NumberedFileName(PictureFileName("letv", "1", "../../x", "jpg"), 2)), jpeg);

  // A body cut short and a picture over the cap: no file, not even a temporary one.
  const testing::FaultServer cut(testing::FaultCase::CloseMidBody);
  const testing::FaultServer huge(testing::FaultCase::HugeBody);
  const std::string badPage =
      WriteFile(dir.path(), "bad.html", LetvPage({{cut.BaseUrl() + "/cut.jpg", "cut"}, {huge.BaseUrl() + "/huge.jpg", "huge"}}));
  const std::string badFolder = dir.path() + "/bad";
  // Two slides: one whose body the server cuts off, and one larger than the cap.
  const CliResult bad = RunCli({"letv", "--page", badPage, "--json", "-o", badFolder});
  EXPECT_EQ(bad.exitCode, 1);
  const auto badJson = nlohmann::json::parse(bad.out);
  ASSERT_EQ(badJson.size(), 2u);
  for (const auto& row : badJson) {
    EXPECT_FALSE(row.contains("file"));
    EXPECT_FALSE(row["error"].get<std::string>().empty());
  }
  // The second row's error names the 64 MiB limit.
  EXPECT_NE(badJson[1]["error"].get<std::string>().find("64 MiB"), std::string::npos) << badJson[1];
  EXPECT_TRUE(bad.err.starts_with("raziriz-posters-cli: letv: " + cut.BaseUrl() + "/cut.jpg: ")) << bad.err;
  EXPECT_NE(bad.err.find("\nraziriz-posters-cli: letv: " + huge.BaseUrl() + "/huge.jpg: "), std::string::npos);
  // Each failed picture gets its own stderr line before the closing tally line.
  EXPECT_TRUE(bad.err.ends_with("\nraziriz-posters-cli: saved 0, skipped 0, failed 2\n")) << bad.err;
  // The folder exists but holds nothing, not even a temporary file.
  EXPECT_EQ(FilesIn(badFolder), std::vector<std::string>{});
  // With --quiet even the tally line is gone, although both pictures fail again.
  EXPECT_EQ(RunCli({"letv", "--page", badPage, "--quiet", "-o", badFolder}).err, "");
}

// One run whose pictures come from every case of the hostile server, between
// two good ones: it ends, exits 1, names each failed picture with its reason,
// leaves no file (temporary ones included) for them, keeps the bodies that came
// whole with a 200 as they came, saves the good pictures byte for byte and
// counts it all right. The two stalling cases are left to the engine's own test,
// which can shorten the stall's 30 s limit.
TEST_F(CliTest, DownloadEndsEveryFaultCaseAndKeepsTheGoodPictures) {
  testing::LoopbackServer pictures;
  const std::string jpeg("\xFF\xD8\xFF\xE0good-picture", 16);
  pictures.Serve("/good\\.jpg", {.status = 200, .body = jpeg, .contentType = "image/jpeg", .headers = {}});
  // Each case's whole 200 body is kept: the extension it is saved under.
  const auto savedAs = [](testing::FaultCase fault) -> std::string {
    switch (fault) {
      case testing::FaultCase::StartMarkerFlood:
      case testing::FaultCase::RandomBytes:
      case testing::FaultCase::Gb2312PageHoldsUtf8:
      case testing::FaultCase::Utf8PageHoldsGbk:
      case testing::FaultCase::Utf8PageHoldsRandom:
      case testing::FaultCase::Gb2312PageHoldsRandom:
        return "bin";
      case testing::FaultCase::HugePng:
        return "png";
      case testing::FaultCase::HugeJpeg:
        return "jpg";
      default:
        return "";
    }
  };

  std::vector<testing::FaultCase> faults;
  std::vector<std::unique_ptr<testing::FaultServer>> servers;
  std::vector<std::pair<std::string, std::string>> slides = {{pictures.BaseUrl() + "/good.jpg", "first"}};
  // Each remaining fault case gets its own server and one slide titled with the case's name,
  // placed between the "first" and "last" good slides.
  for (const testing::FaultCase fault : testing::AllFaultCases()) {
    if (fault == testing::FaultCase::NeverAnswers || fault == testing::FaultCase::StallMidBody) continue;
    faults.push_back(fault);
    servers.push_back(std::make_unique<testing::FaultServer>(fault));
    slides.emplace_back(servers.back()->BaseUrl() + "/p.jpg", std::string(testing::FaultCaseName(fault)));
  }
  slides.emplace_back(pictures.BaseUrl() + "/good.jpg", "last");
  const ScratchDir dir;
  const std::string page = WriteFile(dir.path(), "page.html", LetvPage(slides));
  const std::string folder = dir.path() + "/posters";

  const auto start = std::chrono::steady_clock::now();
  const CliResult result = RunCli({"letv", "--page", page, "-o", folder});
  // The run must end well within a minute even with every hostile server in it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(result.exitCode, 1);

  // The good pictures are row 1 and row slides.size(), because every fault slide sits between
  // them.
  std::vector<std::string> expectedFiles = {PictureFileName("letv", "1", "first", "jpg"),
                                            PictureFileName("letv", std::to_string(slides.size()), "last", "jpg")};
  std::size_t failed = 0;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const testing::FaultCase fault = faults[i];
    SCOPED_TRACE(testing::FaultCaseName(fault));
    // Fault i is slide i + 2, because slide 1 is "first".
    const std::string number = std::to_string(i + 2);
    const std::string named = "raziriz-posters-cli: letv: " + slides[i + 1].first + ": ";
    const std::string extension = savedAs(fault);
    const std::size_t at = result.err.find(named);
    if (extension.empty()) {
      ++failed;
      // The message goes on with a reason.
      EXPECT_NE(at, std::string::npos);
      if (at != std::string::npos) {
        // The character right after "address: " must not end the line, so a reason follows.
        EXPECT_NE(result.err[at + named.size()], '\n');
      }
    } else {
      EXPECT_EQ(at, std::string::npos);
      const std::string name = PictureFileName("letv", number, slides[i + 1].second, extension);
      expectedFiles.push_back(name);
      const std::string body = testing::ServedBody(fault);
      // Only cases with a known served body are compared byte for byte.
      if (!body.empty()) {
        EXPECT_TRUE(ReadFile(folder + "/" + name) == body);
      }
    }
    EXPECT_EQ(servers[i]->TrapConnections(), 0);
  }
  std::sort(expectedFiles.begin(), expectedFiles.end());
  EXPECT_EQ(FilesIn(folder), expectedFiles);
  EXPECT_EQ(ReadFile(folder + "/" + PictureFileName("letv", "1", "first", "jpg")), jpeg);
  // The tally counts each saved fault body and both good pictures as saved, and every other fault
  // as failed.
  EXPECT_TRUE(result.err.ends_with("\nraziriz-posters-cli: saved " + std::to_string(slides.size() - failed) +
                                   ", skipped 0, failed " + std::to_string(failed) + "\n"))
      << result.err;
}

// Ctrl-C during a download: the transfer stops, its temporary file goes, and
// the program ends as interrupted (by the signal, as the shell expects).
TEST_F(CliTest, InterruptLeavesNoPartialFile) {
  // posix_spawn is used instead of RunCli so the test holds the program's own pid and SIGINT
  // reaches it directly, not a shell.
  const testing::FaultServer stalling(testing::FaultCase::StallMidBody);
  const ScratchDir dir;
  const std::string page = WriteFile(dir.path(), "page.html", LetvPage({{stalling.BaseUrl() + "/p.jpg", "p"}}));
  const std::string folder = dir.path() + "/posters";
  // argv[0] must be a path, because posix_spawn does not search PATH, and environ passes the
  // test's environment on.
  std::vector<std::string> arguments = {RAZIRIZ_POSTERS_CLI, "letv", "--page", page, "-o", folder, "--quiet"};
  std::vector<char*> argv;
  // The strings in arguments outlive the spawn, so their data pointers stay valid in argv.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

  // The picture's first bytes are in its temporary file: the transfer is under way.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // A non-empty output folder means a temporary file was created, so the transfer is under way.
  const auto started = [&folder] {
    std::error_code ignored;
    return std::filesystem::exists(folder, ignored) && !std::filesystem::is_empty(folder, ignored);
  };
  // Polls every 20 ms for up to 20 seconds.
  while (!started() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(started());
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  // The folder was created before the interrupt yet must end with no file in it.
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{});
}

// ---- Saved pages and site rules ----------------------------------------------

// "--page FILE" for every page of `site`, its fixtures copied into `dir`.
std::vector<std::string> PageArguments(const ScratchDir& dir, const SiteRules& site) {
  // The i-th --page file holds the fixture for the site's i-th page path. An empty path maps to
  // "/", the key FixturePages uses for a home page, and at() throws for a path with no fixture.
  const auto fixtures = FixturePages(site.name);
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < site.pages.size(); ++i) {
    const std::string target = site.pages[i].path.empty() ? "/" : site.pages[i].path;
    arguments.push_back("--page");
    // Files are named by index only, so a later call with the same directory overwrites an earlier
    // site's files after those runs have read them.
    arguments.push_back(WriteFile(dir.path(), std::to_string(i) + ".html", testing::ReadFixture(fixtures.at(target))));
  }
  return arguments;
}

// For every built-in site, reading saved pages must print exactly the JSON that fetching the same
// fixtures prints.
TEST_F(CliTest, SavedPagesGiveTheRowsFetchingGives) {
  for (const SiteRules& site : BuiltInSites()) {
    SCOPED_TRACE(site.name);
    FakeSite fake(FixturePages(site.name));
    const CliResult fetched = RunCli({site.name, "--json", "--base-url", fake.BaseUrl()});
    const ScratchDir dir;
    std::vector<std::string> arguments = {site.name, "--json"};
    for (const std::string& argument : PageArguments(dir, site)) arguments.push_back(argument);
    const CliResult saved = RunCli(arguments);
    EXPECT_EQ(saved.exitCode, 0);
    EXPECT_EQ(saved.err, "");
    // This rules out a match in which both runs printed an empty array.
    EXPECT_NE(fetched.out, "[]\n");
    EXPECT_EQ(saved.out, fetched.out);
  }
}

// Every saved-page error is a usage error: exit 2 and no rows.
TEST_F(CliTest, SavedPageErrors) {
  const ScratchDir dir;
  const std::string page = WriteFile(dir.path(), "page.html", "<html></html>");
  const std::string missing = dir.path() + "/missing.html";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  // A directory as --page is compared only up to ": ", because the system's reason may vary. sohu
  // and pptv show that the number of --page files must equal the number of pages the site reads.
  const Case cases[] = {
      {{"pptv", "--page", missing},
       "raziriz-posters-cli: cannot read --page file " + missing + ": No such file or directory\n"},
      {{"pptv", "--page", dir.path()}, "raziriz-posters-cli: cannot read --page file " + dir.path() + ": "},
      {{"sohu", "--page", page},
       "raziriz-posters-cli: sohu reads 3 pages (https://tv.sohu.com/movie/, https://tv.sohu.com/drama/, "
       "https://tv.sohu.com/comic/), but 1 --page given\n"},
      {{"pptv", "--page", page, "--page", page},
       "raziriz-posters-cli: pptv reads 1 page (https://www.pptv.com/), but 2 --page given\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CliResult result = RunCli(c.arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
  }
}

// The rules printed by --print-rules must read back unchanged through --rules, and every site must
// print the same rows with them as with the built-in rules.
TEST_F(CliTest, PrintedRulesRunAgainWithRules) {
  const ScratchDir dir;
  const CliResult printed = RunCli({"--print-rules"});
  ASSERT_EQ(printed.exitCode, 0);
  const std::string rules = WriteFile(dir.path(), "sites.json", printed.out);

  EXPECT_EQ(RunCli({"--print-rules", "--rules", rules}).out, printed.out);
  for (const SiteRules& site : BuiltInSites()) {
    SCOPED_TRACE(site.name);
    std::vector<std::string> arguments = {site.name};
    for (const std::string& argument : PageArguments(dir, site)) arguments.push_back(argument);
    const CliResult builtIn = RunCli(arguments);
    arguments.push_back("--rules");
    arguments.push_back(rules);
    EXPECT_EQ(RunCli(arguments).out, builtIn.out);
  }
}

TEST_F(CliTest, RulesWithAChangedBlockMarkerReadTheNewPage) {
  const ScratchDir dir;
  std::string rules = RunCli({"--print-rules"}).out;
  const std::string oldMarker = "<!--标题和小图 s-->";
  // The new marker's quotes are written as \" because the text sits inside a JSON string.
  // rules.find returning npos would make replace throw.
  rules.replace(rules.find(oldMarker), oldMarker.size(), "<section id=\\\"focus\\\">");
  const std::string rulesFile = WriteFile(dir.path(), "sites.json", rules);
  const std::string page = WriteFile(dir.path(), "pptv.html",
                                     "<section id=\"focus\"><img data-source=\"//img/n.jpg\"><span class=\"main\">新版"
                                     "</span><span class=\"sub\"></span><!--标题和小图 e-->");

  // The page keeps the old end marker but not the old start marker, so the built-in rules find no
  // block: no rows, exit 3.
  const CliResult old = RunCli({"pptv", "--page", page});
  EXPECT_EQ(old.out, "");
  EXPECT_EQ(old.exitCode, 3);
  const CliResult result = RunCli({"pptv", "--rules", rulesFile, "--page", page});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "1\tpptv\t新版\t//img/n.jpg\n");
}

TEST_F(CliTest, BrokenRulesFilesAreRefused) {
  const ScratchDir dir;
  const std::string printed = RunCli({"--print-rules"}).out;
  // Returns the printed rules with the first occurrence of from replaced.
  const auto changed = [&](const std::string& from, const std::string& to) {
    std::string rules = printed;
    rules.replace(rules.find(from), from.size(), to);
    return rules;
  };
  struct Case {
    const char* name;
    std::string rules;  // empty: no file at all
    std::string message;
  };
  // Each message names the file first, then the place: line and column for bad JSON, or the site
  // and key for bad contents.
  const Case cases[] = {
      {"not JSON", "{\n  \"qq\": [\n}\n", "line 3, column 1: not valid JSON: "},
      {"unknown site", "{\"tudou\": {}}", "unknown site \"tudou\""},
      {"unknown key", changed("\"origin\": \"https://v.qq.com\"", "\"host\": \"https://v.qq.com\""),
       "site \"qq\", key \"host\": unknown key"},
      {"unknown value", changed("\"thread\": \"worker\"", "\"thread\": \"fibre\""),
       "site \"qq\", key \"thread\": must be one of \"window\", \"worker\""},
      {"missing field", changed("\"platform\": \"qq\"", "\"pumpPerMatch\": true"),
       "site \"qq\", key \"platform\": missing"},
      {"pattern that does not compile", changed("data-bgimage=\\\"(.*?)\\\"", "data-bgimage=\\\"(.*?\\\""),
       "site \"qq\", key \"pages[0].imagePattern\": does not compile as a regular expression"},
      {"no such file", "", "cannot read: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty rules text means the path names a file that was never written.
    const std::string file = c.rules.empty() ? dir.path() + "/none.json" : WriteFile(dir.path(), "bad.json", c.rules);
    // No site is reachable at this base URL, and the expected exit is 2, not the 1 an unreachable
    // site gives.
    const CliResult result = RunCli({"qq", "--rules", file, "--base-url", testing::DeadBaseUrl()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("raziriz-posters-cli: " + file + ": " + c.message)) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // --print-rules refuses the same broken file with exit 2.
    EXPECT_EQ(RunCli({"--print-rules", "--rules", file}).exitCode, 2);
  }
}

}  // namespace
}  // namespace raziriz
