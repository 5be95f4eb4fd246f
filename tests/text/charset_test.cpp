#include "text/charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/bytes.h"
#include "text/text.h"

namespace raziriz {
namespace {

TEST(ConvertCharset, Utf8ToGbkByDefault) {
  EXPECT_EQ(ConvertCharset("\xE5\x85\xAC\xE5\x91\x8A"), "\xB9\xAB\xB8\xE6");
  EXPECT_EQ(ConvertCharset("plain ascii"), "plain ascii");
  EXPECT_EQ(ConvertCharset(""), "");
  EXPECT_EQ(ConvertCharset("\xB9\xAB\xB8\xE6", "GBK", "UTF-8"), "\xE5\x85\xAC\xE5\x91\x8A");
}

TEST(ConvertCharset, BadInputBecomesOneReplacementAndTheRestStillConverts) {
  struct Case {
    std::string_view input, expected, why;
  };
  const Case cases[] = {
      {"a\xFF" "b\xE5\x85\xAC", "a?b\xB9\xAB", "invalid byte"},
      {"a\xF0\x9F\x98\x80" "b", "a?b", "a character GBK lacks is one replacement"},
      {"a\xE5\x85", "a?", "a character cut off at the end"},
      {"\xEF\xBB\xBF" "a", "a", "a byte-order mark is dropped"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertCharset(c.input), c.expected) << c.why;
}

// The UTF-8/GBK pair has a table-driven path of its own; it must give exactly
// what iconv gives ("ISO-10646/UTF8/" is a UTF-8 alias that goes through iconv).
TEST(ConvertCharset, TablePathAgreesWithIconvOnEveryCharacter) {
  std::string everyBmpCharacter;
  for (char32_t cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x80) {
      everyBmpCharacter.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      everyBmpCharacter.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      everyBmpCharacter.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      everyBmpCharacter.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      everyBmpCharacter.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      everyBmpCharacter.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  EXPECT_EQ(ConvertCharset(everyBmpCharacter), ConvertCharset(everyBmpCharacter, "ISO-10646/UTF8/", "GBK"));

  std::string everyGbkCode = "\x80";
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      everyGbkCode.push_back(static_cast<char>(lead));
      everyGbkCode.push_back(static_cast<char>(trail));
    }
  }
  EXPECT_EQ(Utf8FromGbk(everyGbkCode), ConvertCharset(everyGbkCode, "GBK", "ISO-10646/UTF8/"));

  for (std::string_view bad : {"a\xED\xA0\x80z", "\xC0\xAF", "\xF4\x90\x80\x80", "x\xE5\x85"}) {
    EXPECT_EQ(ConvertCharset(bad), ConvertCharset(bad, "ISO-10646/UTF8/", "GBK")) << "malformed UTF-8";
  }
  for (std::string_view bad : {"a\xFFz", "\x81\x7F", "\xB0"}) {
    EXPECT_EQ(Utf8FromGbk(bad), ConvertCharset(bad, "GBK", "ISO-10646/UTF8/")) << "malformed GBK";
  }
}

// Decoding a page over its own bytes gives exactly what a copying conversion
// gives: output never overtakes the input still to be read.
TEST(ConvertCharset, InPlaceConversionGivesTheSameBytes) {
  std::string everyCharacter;
  for (char32_t cp = 1; cp < 0x10000; cp += 7) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char bytes[4];
    everyCharacter.append(bytes, AppendUtf8(bytes, cp));
  }
  for (std::string_view input : {std::string_view(everyCharacter), std::string_view(""),
                                 std::string_view("\xEF\xBB\xBF"), std::string_view("\xEF\xBB\xBF" "a\xE4\xB8\xAD"),
                                 std::string_view("plain ascii only"), std::string_view("a\xED\xA0\x80z\xC0\xAF\xF0\x9F\x98\x80"),
                                 std::string_view("\xE4\xB8\xAD\xE6\x96"), std::string_view("\xE4\xB8\xAD\0tail", 8)}) {
    EXPECT_EQ(GbkFromUtf8InPlace(std::string(input)), GbkFromUtf8(input)) << input.size() << " bytes";
  }
}

// Lossless UTF-8 converts to GBK and reads back as the same bytes; the check
// counts the GBK length without converting.
TEST(LosslessGbkLength, AcceptsOnlyTextThatReadsBackTheSame) {
  struct Case {
    std::string_view input;
    bool lossless;
    std::string_view why;
  };
  const Case cases[] = {
      {"", true, "empty"},
      {"<a href=\"x\">plain ascii</a>\r\n", true, "ASCII"},
      {std::string_view("a\0b", 3), true, "a zero byte is ASCII"},
      {"\xE6\xB5\xB7\xE6\x8A\xA5 poster \xEF\xBC\x88\xC2\xB7", true, "Chinese, a full-width bracket, a middle dot"},
      {"a\xF0\x9F\x98\x80", false, "an emoji: beyond the BMP"},
      {"a\xC2\xA0" "b", false, "a no-break space GBK lacks"},
      {"\xE3\x83\xBB", false, "a katakana middle dot GBK lacks"},
      {"\xE2\x82\xAC", false, "the euro sign: GBK's one-byte code 0x80"},
      {"\xEF\xBB\xBF" "a", false, "a byte-order mark"},
      {"a\xFFz", false, "an invalid byte"},
      {"a\xC0\xAF", false, "an overlong form"},
      {"a\xED\xA0\x80", false, "a surrogate"},
      {"a\xE6\xB5", false, "a sequence cut off at the end"},
      {"\xB5\xE6", false, "a continuation byte first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<std::size_t> length = LosslessGbkLength(c.input);
    ASSERT_EQ(length.has_value(), c.lossless);
    if (c.lossless) {
      EXPECT_EQ(*length, GbkFromUtf8(c.input).size());
      EXPECT_EQ(Utf8FromGbk(GbkFromUtf8(c.input)), c.input);
    }
  }
}

// Over every BMP character the check agrees with the round trip it stands for;
// the only characters that round-trip yet fail are those of one-byte codes.
TEST(LosslessGbkLength, AgreesWithTheRoundTripOnEveryCharacter) {
  int lossless = 0;
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char bytes[4];
    const std::string utf8(bytes, AppendUtf8(bytes, cp));
    const Text gbk = GbkFromUtf8(utf8);
    const bool roundTrip = Utf8FromGbk(gbk) == utf8;
    const bool twoBytes = gbk.size() == 2;
    ASSERT_EQ(LosslessGbkLength(utf8).has_value(), roundTrip && twoBytes) << "U+" << std::hex << static_cast<unsigned>(cp);
    lossless += roundTrip && twoBytes;
  }
  EXPECT_GT(lossless, 20'000);
}

// The check reads 16, 32 or 64 bytes at a time (two blocks at once over ASCII),
// takes most ideographs whole and looks the rest up: every kind of character, at every place relative to those blocks and
// among ASCII or Chinese, gives what the round trip gives. The zero-ended form
// gives the same for the text before a zero byte, whatever follows it.
TEST(LosslessGbkLength, AgreesWithTheRoundTripAtEveryPlaceOfABlock) {
  const std::string_view samples[] = {
      "\xE4\xB8\x80",      // U+4E00, the first ideograph taken whole
      "\xE4\xB7\xBF",      // U+4DFF, a hexagram GBK lacks, just before it
      "\xE4\xB9\x9F",      // U+4E5F
      "\xE9\xBD\xBF",      // U+9F7F, the last ideograph taken whole
      "\xE9\xBE\xA5",      // U+9FA5, looked up: GBK's last ideograph
      "\xE9\xBE\xA6",      // U+9FA6, which GBK lacks
      "\xE6\xB5\xB7",      // U+6D77
      "\xEF\xBC\x8C",      // a full-width comma
      "\xE3\x80\x82",      // an ideographic full stop
      "\xC2\xB7",          // a middle dot
      "\xE2\x82\xAC",      // the euro sign: a one-byte code
      "\xF0\x9F\x98\x80",  // beyond the BMP
      "\xC0\xAF",          // overlong
      "\xE0\x80\xAF",      // overlong in three bytes
      "\xED\xA0\x80",      // a surrogate
      "\xB5",              // a stray continuation byte
      "\xE6\xB5",          // cut short (at the end, or before what follows)
      "\xE6\xB5\xB7\xB7",  // one continuation byte too many
      "\xFF",
  };
  const auto reference = [](std::string_view text) -> std::optional<std::size_t> {
    const Text gbk = GbkFromUtf8(text);
    std::size_t characters = 0, ascii = 0;
    for (const char c : text) {
      characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      ascii += static_cast<unsigned char>(c) < 0x80;
    }
    if (Utf8FromGbk(gbk) != text || gbk.size() != ascii + 2 * (characters - ascii)) return std::nullopt;
    return gbk.size();
  };
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // two ideographs taken whole
  for (const std::string_view sample : samples) {
    for (std::size_t before = 0; before < 2 * 64 + 8; ++before) {
      for (const std::string& around : {std::string("a"), chinese}) {
        std::string text;
        while (text.size() < before) text += around;
        text.resize(before, 'a');  // a cut ideograph at the end becomes ASCII
        text += sample;
        for (const std::string_view after : {std::string_view(), std::string_view("b"), std::string_view(chinese)}) {
          const std::string whole = text + std::string(after);
          SCOPED_TRACE(testing::PrintToString(whole));
          const std::optional<std::size_t> want = reference(whole);
          ASSERT_EQ(LosslessGbkLength(whole), want);
          const std::optional<LosslessLengths> toZero = LosslessGbkLengthToZero(whole + std::string(1, '\0') + "\xFF");
          ASSERT_EQ(toZero.has_value(), want.has_value());
          if (toZero) {
            EXPECT_EQ(toZero->textBytes, whole.size());
            EXPECT_EQ(toZero->gbkBytes, *want);
          }
        }
      }
    }
  }
}

// Bytes checked as they arrive, in pieces of any size and from a buffer that
// moves as it grows, give what the check of the whole gives; bytes shorter than
// those checked (a body dropped on the way) are checked afresh.
TEST(LosslessGbkScan, PiecesGiveTheResultOfTheWhole) {
  std::string chinese;
  for (int k = 0; k < 12; ++k) chinese += "<p>\xE4\xB8\xAD\xE6\x96\x87\xEF\xBC\x8C\xE9\xBE\xA5 text</p>\n";
  const std::string texts[] = {
      chinese,
      chinese + "\xE9\xBE\xA6" + chinese,              // a character GBK lacks, far in
      chinese + std::string(1, '\0') + "\xFF",          // ends at a zero byte
      chinese + "\xE6\xB5",                             // cut off at the end
      "\xEF\xBB\xBF" + chinese,                         // a byte-order mark
  };
  for (const std::string& text : texts) {
    const std::optional<LosslessLengths> whole = LosslessGbkLengthToZero(text);
    for (const std::size_t piece : {1u, 7u, 16u, 17u, 100u}) {
      SCOPED_TRACE(testing::Message() << "pieces of " << piece << " over " << testing::PrintToString(text.substr(0, 8)));
      LosslessGbkScan scan;
      std::string received;
      for (std::size_t at = 0; at < text.size(); at += piece) {
        std::string moved = received + text.substr(at, piece);  // a fresh buffer each time
        received.swap(moved);
        scan.Advance(received);
      }
      const std::optional<LosslessLengths> got = scan.Finish(received);
      ASSERT_EQ(got.has_value(), whole.has_value());
      if (got) {
        EXPECT_EQ(got->textBytes, whole->textBytes);
        EXPECT_EQ(got->gbkBytes, whole->gbkBytes);
      }
    }
  }
  LosslessGbkScan dropped;
  dropped.Advance(chinese + "\xE9\xBE\xA6" + chinese);
  const std::optional<LosslessLengths> afresh = dropped.Finish("\xE4\xB8\xAD");
  ASSERT_TRUE(afresh.has_value());
  EXPECT_EQ(afresh->gbkBytes, 2u);
}

TEST(ConvertCharset, SkipBytesAndUnknownCharsets) {
  EXPECT_EQ(ConvertCharset("abc", "", "", 1), "bc");
  EXPECT_EQ(ConvertCharset("abc", "", "", 5), "");
  EXPECT_EQ(ConvertCharset("abc", "no-such-charset"), "");
  EXPECT_EQ(ConvertCharset("abc", "utf-8", "gb2312"), "abc");
}

// Pages declare many charsets; iconv takes them in slices, and a character may
// straddle two slices or be cut off by the end of a truncated transfer.
TEST(ConvertCharset, DeclaredCharsetsConvertWholeAcrossSlices) {
  // Common characters that every charset below holds; runs long enough that no
  // slice can end after a space, and an odd start so that slices cut characters.
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE6\x97\xA5\xE6\x9C\xAC\xE5\xA4\xA7"
                              "\xE4\xBA\xBA\xE5\xB1\xB1";  // 中文字日本大人山
  std::string text = "x";
  for (int i = 0; i < 200; ++i) text += chinese + (i % 50 == 49 ? " <p>\n" : "");
  for (const char* charset : {"GB2312", "gb2312", "GBK", "GB18030", "BIG5", "SHIFT_JIS", "EUC-JP", "UTF-16LE",
                              "UTF-16BE", "utf8"}) {
    SCOPED_TRACE(charset);
    const Bytes body = ConvertCharset(text, "UTF-8", charset);
    ASSERT_GT(body.size(), 3000u);
    EXPECT_TRUE(ConvertCharset(body, charset, "GBK") == GbkFromUtf8(text));
  }
  // GB2312 bytes are GBK bytes.
  const Text gbk = GbkFromUtf8(text);
  EXPECT_TRUE(ConvertCharset(gbk, "GB2312", "GBK") == gbk);
}

TEST(ConvertCharset, ACharacterCutOffAtTheEndIsTheOnlyLoss) {
  std::string text = "a";
  for (int i = 0; i < 700; ++i) text += "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
  for (const char* charset : {"GB2312", "GBK", "BIG5", "SHIFT_JIS", "UTF-8", "utf8"}) {
    for (const std::size_t length : {std::size_t{7}, text.size()}) {
      SCOPED_TRACE(std::string(charset) + " of " + std::to_string(length) + " bytes");
      const std::string whole = text.substr(0, length);
      const Bytes body = ConvertCharset(whole + "\xE4\xB8\xAD", "UTF-8", charset);
      const std::size_t cut = body.size() - 1;  // the last character loses its last byte
      EXPECT_TRUE(ConvertCharset(std::string_view(body).substr(0, cut), charset, "GBK") == GbkFromUtf8(whole) + "?");
    }
  }
}

TEST(ConvertCharset, NamesWithConversionOptionsAreUnknownCharsets) {
  const std::string page = "<p>\xE4\xB8\xAD\xE6\x96";  // ends in a cut character
  EXPECT_EQ(ConvertCharset(page, "UTF-8//IGNORE", "GBK"), "");
  EXPECT_EQ(ConvertCharset(page, "GBK//TRANSLIT", "GBK"), "");
  EXPECT_EQ(ConvertCharset(page, "UTF-8", "GBK//TRANSLIT"), "");
  EXPECT_EQ(ConvertCharset(page, "UTF-8,IGNORE", "GBK"), "");
  EXPECT_EQ(ConvertCharset(page, "ISO-10646/UTF8/IGNORE", "GBK"), "");
  EXPECT_EQ(ConvertCharset(page, "ISO-10646/UTF8/", "GBK"), "<p>\xD6\xD0?");
}

// "UTF-8" takes the tables, other spellings of it go through iconv: malformed
// input gives the same bytes on both, as the header's rule says.
TEST(ConvertCharset, BothUtf8PathsFollowOneRuleForMalformedInput) {
  struct Case {
    std::string_view input, expected;
  };
  const Case cases[] = {
      {"A\xE0\x80", "A??"},           // E0 80 can never begin a character
      {"\xFA\xBE", "??"},             // FA begins nothing
      {"A\xED\xA0", "A??"},           // a surrogate
      {"\xF4\x90\x80", "???"},        // above U+10FFFF
      {"A\xE5\x85", "A?"},            // a character cut off at the end
      {"\xF0\x9F\x98", "?"},          // likewise, four bytes long
      {"\xC3", "?"},
      {"\xE5\x85" "A", "??A"},         // cut off before more text
      {"\x80\xBF" "A\xC0\xAF", "??A??"},
      {"A\xE0\x80" "B\xE5\x85\xAC", "A??B\xB9\xAB"},
      // U+E0004, a tag character GBK lacks, which glibc's converter dropped
      {"\xF3\xA0\x80\x84" "A", "?A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertCharset(c.input, "UTF-8", "GBK"), c.expected) << "tables";
    for (const char* spelling : {"utf8", "ISO-10646/UTF8/"}) {
      EXPECT_EQ(ConvertCharset(c.input, spelling, "GBK"), c.expected) << spelling;
    }
  }
}

TEST(GbkText, TrimTakesOnlyBlanksAtTheEnds) {
  struct Case {
    std::string_view input, expected;
  };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\xA1\xA1 a \xA1\xA1", "a"},
      {"\ta\r\n", "\ta\r\n"},
      {"   ", ""},
      {"", ""},
      {"\xB0\xA1\xA1", "\xB0\xA1\xA1"},  // 啊 then a lone A1: no full-width blank here
  };
  for (const Case& c : cases) EXPECT_EQ(Trim(c.input), c.expected) << c.input;
}

TEST(GbkText, TakeAsTextStopsAtTheFirstZeroByte) {
  EXPECT_EQ(TakeAsText(std::string_view("ab\0cd", 5)), "ab");
  EXPECT_EQ(TakeAsText("abc"), "abc");
}

}  // namespace
}  // namespace raziriz
