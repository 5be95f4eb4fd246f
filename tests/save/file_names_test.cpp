#include "save/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace raziriz {
namespace {

using namespace std::string_literals;

// Two GBK characters, "海报", and the same in UTF-8.
const std::string kGbkPoster = "\xBA\xA3\xB1\xA8";
const std::string kUtf8Poster = "\xE6\xB5\xB7\xE6\x8A\xA5";

std::string Repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(PictureExtensionTest, TellsTheFormatByItsFirstBytes) {
  struct Case {
    std::string bytes;
    std::string_view expected;
  };
  const Case cases[] = {
      {"\xFF\xD8\xFF\xE0rest", "jpg"},
      {"\x89PNG\r\n\x1A\nrest", "png"},
      {"GIF87a..", "gif"},
      {"GIF89a..", "gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "webp"},
      {"RIFF\x10\0\0\0WAVEfmt "s, "bin"},  // another RIFF format
      {"RIFF\x10\0\0\0WEB"s, "bin"},       // cut short
      {"\x89PNG\r\n", "bin"},
      {"<html>", "bin"},
      {"", "bin"},
  };
  for (const Case& c : cases) EXPECT_EQ(PictureExtension(c.bytes), c.expected) << c.bytes;
}

TEST(PictureFileNameTest, MakesHostileTitlesSafe) {
  struct Case {
    std::string platform;
    std::string number;
    std::string title;
    std::string extension;
    std::string expected;
  };
  const Case cases[] = {
      {"qq", "1", kGbkPoster, "jpg", "qq-1-" + kUtf8Poster + ".jpg"},
      {"qq", "1", "../../x", "jpg", "qq-1-.._.._x.jpg"},
      {"qq", "2", "a\tb/c\\d\r\ne", "png", "qq-2-a_b_c_d__e.png"},
      {"qq", "3", "a<b>c:d\"e|f?g*h\x7F", "gif", "qq-3-a_b_c_d_e_f_g_h_.gif"},
      {"qq", "4", "CON", "jpg", "qq-4-CON.jpg"},  // not a device name with the prefix
      // Device names however cased, with or without an extension after them.
      {"", "", "CON", "jpg", "_CON.jpg"},
      {"", "", "nul.txt", "jpg", "_nul.txt.jpg"},
      {"", "", "Com1", "webp", "_Com1.webp"},
      {"", "", "LPT9 ", "jpg", "_LPT9.jpg"},
      {"", "", "aux .x", "jpg", "_aux .x.jpg"},
      {"", "", "COM10", "jpg", "COM10.jpg"},
      {"", "", "CONSOLE", "jpg", "CONSOLE.jpg"},
      // A device name that only the cut to the limit lays bare (its blanks go).
      {"", "", "CON" + std::string(150, ' ') + "x", "jpg", "_CON.jpg"},
      {"", "", "aux." + std::string(150, 'a'), "jpg", "_aux." + std::string(141, 'a') + ".jpg"},
      // Never hidden, never taken for an option.
      {"", "", ".hidden", "jpg", "hidden.jpg"},
      {"", "", "-rf", "jpg", "rf.jpg"},
      {"", "", " .-.x", "jpg", "x.jpg"},
      {"", "", "../x", "jpg", "_x.jpg"},
      // Trailing dots and blanks go (Windows drops them).
      {"qq", "5", "end. . ", "jpg", "qq-5-end.jpg"},
      // Empty fields leave no dash behind; nothing at all still gives a name.
      {"qq", "6", "", "jpg", "qq-6.jpg"},
      {"qq", "6", "\xA1\xA1 ", "jpg", "qq-6.jpg"},  // blanks only
      {"", "", "", "bin", "picture.bin"},
      {"", "", "...", "jpg", "picture.jpg"},
      // 300 bytes of GBK Chinese: 150 characters of three UTF-8 bytes each, cut
      // to 150 bytes in all on a character boundary, extension kept.
      {"qq", "1", Repeated(kGbkPoster, 75), "jpg", "qq-1-" + Repeated(kUtf8Poster, 23) + "\xE6\xB5\xB7.jpg"},
      {"qq", "1", Repeated(kGbkPoster, 75), "webp", "qq-1-" + Repeated(kUtf8Poster, 23) + ".webp"},
  };
  for (const Case& c : cases) {
    const std::string name = PictureFileName(c.platform, c.number, c.title, c.extension);
    EXPECT_EQ(name, c.expected) << "title: " << c.title;
    EXPECT_LE(name.size(), kMaxFileNameBytes);
  }
}

TEST(PictureFileNameTest, CutsLongAsciiTitlesToTheLimit) {
  const std::string name = PictureFileName("youku", "12", std::string(400, 'a'), "webp");
  EXPECT_EQ(name.size(), kMaxFileNameBytes);
  EXPECT_TRUE(name.starts_with("youku-12-aaa"));
  EXPECT_TRUE(name.ends_with("a.webp"));
}

TEST(NumberedFileNameTest, PutsTheNumberBeforeTheExtensionWithinTheLimit) {
  const std::string longName = PictureFileName("qq", "1", Repeated(kGbkPoster, 75), "jpg");
  struct Case {
    std::string name;
    int number;
    std::string expected;
  };
  const Case cases[] = {
      {"qq-1-a.jpg", 2, "qq-1-a (2).jpg"},
      {"qq-1-a.b.webp", 13, "qq-1-a.b (13).webp"},
      {"picture", 3, "picture (3)"},
      // Room for " (2)" is made by cutting whole characters off the stem.
      {longName, 2, "qq-1-" + Repeated(kUtf8Poster, 22) + "\xE6\xB5\xB7 (2).jpg"},
      // A stem cut to end in a dot loses the dot too.
      {std::string(141, 'x') + ".y.jpg", 2, std::string(141, 'x') + " (2).jpg"},
  };
  for (const Case& c : cases) {
    const std::string name = NumberedFileName(c.name, c.number);
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), kMaxFileNameBytes);
  }
}

}  // namespace
}  // namespace raziriz
