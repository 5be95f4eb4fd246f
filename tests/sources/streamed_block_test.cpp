// The block cut while a page arrives is the block cut from the whole page, however
// the page is split into pieces.

#include "sources/streamed_block.h"

#include "text/extract.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace raziriz {
namespace {

// The block of the whole body, searched as the reader searches a held page.
std::optional<std::string> WholeBlock(std::string_view body, std::string_view start, std::string_view end) {
  body = body.substr(0, body.find('\0'));
  const auto s = body.find(start);
  if (s == std::string_view::npos) return std::nullopt;
  const auto e = body.find(end, s + start.size());
  if (e == std::string_view::npos) return std::nullopt;
  return std::string(body.substr(s + start.size(), e - s - start.size()));
}

std::optional<std::string> Streamed(StreamedBlock& cutter) {
  return cutter.found() ? std::optional<std::string>(cutter.block()) : std::nullopt;
}

struct Case {
  std::string body;
  std::string start;
  std::string end;
};

const Case kCases[] = {
    {"<a>顶部轮播图<li>一</li><li>二</li>tj-顶部筛选 tail", "顶部轮播图", "tj-顶部筛选"},
    {"SSSxSSyE", "SSy", "E"},                 // a false start overlapping the true one
    {"abcabcabd--end--x", "abcabd", "--end--"},
    {"<s><e>", "<s>", "<e>"},                 // an empty block
    {"<s>block<e>more<e>", "<s>", "<e>"},     // the first end marker after the start
    {"<e><s>block", "<s>", "<e>"},            // end marker only before the start: none
    {"nothing here", "<s>", "<e>"},
    {std::string("<s>cut\0<e>", 10), "<s>", "<e>"},   // text ends at a zero byte
    {std::string("x\0<s>a<e>", 9), "<s>", "<e>"},
    {"<s>aaaa<e", "<s>", "<e>"},              // an end marker cut off by the end of the body
    {"ababababc|x|", "ababc", "|"},
    {"<<<<<<<<>>>>>>>>", "<<<<", ">>>"},
};

TEST(StreamedBlockTest, AnySplitGivesTheBlockOfTheWholeBody) {
  for (const Case& c : kCases) {
    const std::optional<std::string> expected = WholeBlock(c.body, c.start, c.end);
    const std::string_view body = c.body;
    // Every cut into two and three pieces, and byte by byte.
    for (std::size_t a = 0; a <= body.size(); ++a) {
      for (std::size_t b = a; b <= body.size(); ++b) {
        StreamedBlock cutter(c.start, c.end);
        cutter.Take(body.substr(0, a));
        cutter.Take(body.substr(a, b - a));
        cutter.Take(body.substr(b));
        ASSERT_EQ(Streamed(cutter), expected) << c.body << " cut at " << a << ", " << b;
        ASSERT_EQ(cutter.bytes(), body.size());
      }
    }
    StreamedBlock cutter(c.start, c.end);
    for (const char byte : body) cutter.Take(std::string_view(&byte, 1));
    EXPECT_EQ(Streamed(cutter), expected) << c.body;
  }
}

TEST(StreamedBlockTest, RestartForgetsWhatCameBefore) {
  StreamedBlock cutter("<s>", "<e>");
  cutter.Take("<s>redirect page<e>");
  ASSERT_TRUE(cutter.found());
  cutter.Restart();
  EXPECT_FALSE(cutter.found());
  EXPECT_EQ(cutter.bytes(), 0u);
  cutter.Take("x<s");
  cutter.Restart();
  cutter.Take(">no<e>");  // the earlier "<s" must not complete a start marker
  EXPECT_FALSE(cutter.found());
  cutter.Restart();
  cutter.Take("<s>final<e>");
  EXPECT_EQ(cutter.block(), "final");
}

// GBK: markers are found whole characters at a time, so bytes that spell a
// marker across two characters (or from a second byte on) do not count.
TEST(StreamedGbkBlockTest, AnySplitGivesTheBlockTextBetweenGives) {
  const std::string run(300, '\xB0');  // 150 double-byte characters
  const Case cases[] = {
      {"<s>\xC4\xE3\xBA\xC3<e>", "<s>", "<e>"},
      {"\xC4\xB0\xA1\xA1<s>\xB0\xA1x<e>", "\xB0\xA1", "<e>"},  // B0 A1 first inside two characters
      {"\x81se<s>a\x81<e>b<e>", "se", "<e>"},                       // "se" from a second byte on
      {"a\x81<s><s>block<e>", "<s>", "<e>"},                         // the first "<s" is a second byte
      {run + "<s>" + run + "\xB0<e>" + "<e>", "<s>", "<e>"},          // "<" after a lone lead byte
      {"x" + run + "<s>in<e>", "<s>", "<e>"},
      {std::string("<s>cut\0<e>", 10), "<s>", "<e>"},
      {"<s>only a start", "<s>", "<e>"},
      {"<e>before<s>", "<s>", "<e>"},
      {"<s><e>", "<s>", "<e>"},  // found, with an empty block
  };
  for (const Case& c : cases) {
    const std::string_view body = c.body;
    const std::string_view text = body.substr(0, body.find('\0'));
    const std::string expected = TextBetween(text, c.start, c.end);
    const int s = FindText(text, c.start);
    const bool found = s > 0 && FindText(text, c.end, s + static_cast<int>(c.start.size())) > 0;
    for (std::size_t a = 0; a <= body.size(); a += (a < 20 || body.size() - a < 20) ? 1 : 7) {
      for (std::size_t b = a; b <= body.size(); b += (b < 20 || body.size() - b < 20) ? 1 : 13) {
        StreamedGbkBlock cutter(c.start, c.end);
        cutter.Take(body.substr(0, a));
        cutter.Take(body.substr(a, b - a));
        cutter.Take(body.substr(b));
        ASSERT_EQ(cutter.found(), found) << c.body << " cut at " << a << ", " << b;
        ASSERT_EQ(cutter.block(), expected) << c.body << " cut at " << a << ", " << b;
        ASSERT_EQ(cutter.bytes(), body.size());
      }
    }
    StreamedGbkBlock cutter(c.start, c.end);
    for (const char byte : body) cutter.Take(std::string_view(&byte, 1));
    EXPECT_EQ(cutter.found(), found) << c.body;
    EXPECT_EQ(cutter.block(), expected) << c.body;
  }
}

}  // namespace
}  // namespace raziriz
