#include "text/regex_matcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/bytes.h"
#include "text/charset.h"

namespace raziriz {
namespace {

struct MatchCase {
  const char* name;
  std::string pattern;
  std::string subject;
  std::vector<std::string> matches;  // match texts in order
};

TEST(RegexMatcherTest, FindsTheMatchesTheDialectPromises) {
  const std::vector<MatchCase> cases = {
      {"no match is not a failure", "xyz", "abc", {}},
      {"case ignored by default", "background-image:url\\(", "a BACKGROUND-IMAGE:url(x)", {"BACKGROUND-IMAGE:url("}},
      {"dot takes a carriage return", "a.c", "a\rc", {"a\rc"}},
      {"dot stops at a line feed", "a.c", "a\nc", {}},
      {"literal CR LF", "x\r\n {2}y", "x\r\n  y", {"x\r\n  y"}},
      {"lazy quantifiers", "<b>.*?</b>", "<b>1</b><b>2</b>", {"<b>1</b>", "<b>2</b>"}},
      {"lazy plus", "a.+?b", "a1b a22b", {"a1b", "a22b"}},
      {"optional", "colou?r", "color colour", {"color", "colour"}},
      {"word class is ASCII", "[-\\w]+", "gb-2312;\xD6\xD0", {"gb-2312"}},
      {"negated word class", "=[^\\w]?x", "=\"x =x", {"=\"x", "=x"}},
      {"anchors at line breaks", "^\\d+$", "1\n22\n333", {"1", "22", "333"}},
      {"empty matches advance", "x*", "axxb", {"", "xx", "", ""}},
      {"a dot never takes half a character", "\xD6.", "\xD6\xD0\xCE\xC4", {}},
      {"script-style escapes", "\\u0041\\x42", "xABx", {"AB"}},
      {"Chinese literal", "\xD6\xD0\xCE\xC4", "a\xD6\xD0\xCE\xC4z", {"\xD6\xD0\xCE\xC4"}},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Execute(c.pattern, c.subject));
    ASSERT_EQ(matcher.MatchCount(), static_cast<int>(c.matches.size()));
    for (std::size_t i = 0; i < c.matches.size(); ++i) {
      EXPECT_EQ(matcher.MatchText(static_cast<int>(i) + 1), c.matches[i]) << "match " << i + 1;
    }
  }
}

TEST(RegexMatcherTest, OptionsChangeCaseLinesAndCount) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Execute("ab", "AB ab", /*caseSensitive=*/true));
  EXPECT_EQ(matcher.MatchCount(), 1);
  ASSERT_TRUE(matcher.Execute("^b", "a\nb", false, /*multiline=*/false));
  EXPECT_EQ(matcher.MatchCount(), 0);
  ASSERT_TRUE(matcher.Execute("a", "aaa", false, true, /*global=*/false));
  EXPECT_EQ(matcher.MatchCount(), 1);
}

// A pattern is compiled once per set of options and kept: running it again
// with other options must not take the code compiled for the first ones.
TEST(RegexMatcherTest, OneNewPatternKeepsEachSetOfOptionsApart) {
  RegexMatcher matcher;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(matcher.Execute("^ab", "x\nAB", /*caseSensitive=*/true, /*multiline=*/true));
    EXPECT_EQ(matcher.MatchCount(), 0);
    ASSERT_TRUE(matcher.Execute("^ab", "x\nAB", false, true));
    EXPECT_EQ(matcher.MatchCount(), 1);
    ASSERT_TRUE(matcher.Execute("^ab", "x\nAB", false, /*multiline=*/false));
    EXPECT_EQ(matcher.MatchCount(), 0);
  }
}

TEST(RegexMatcherTest, InvalidPatternFailsAndLeavesNoMatches) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Execute("a", "a"));
  EXPECT_FALSE(matcher.Execute("(abc", "abc"));
  EXPECT_EQ(matcher.MatchCount(), 0);
  EXPECT_EQ(matcher.MatchText(1), "");
  EXPECT_EQ(matcher.SubMatchCount(), 0);
}

TEST(RegexMatcherTest, QuoteEscapesOnlyWhenAsked) {
  const Text pattern = GbkFromUtf8("title=#引号(.*?)#引号");
  const std::string subject = "<a title=\"one\">";
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Execute(pattern, subject, false, true, true, /*quoteEscapes=*/true));
  EXPECT_EQ(matcher.Pattern(), "title=\"(.*?)\"");
  EXPECT_EQ(matcher.SubMatchText(1, 1), "one");
  ASSERT_TRUE(matcher.Execute(pattern, subject));
  EXPECT_EQ(matcher.Pattern(), pattern);
  EXPECT_EQ(matcher.MatchCount(), 0);
}

TEST(RegexMatcherTest, GroupsOutOfRangeOrUnusedAreEmpty) {
  RegexMatcher matcher;
  EXPECT_EQ(matcher.MatchCount(), 0);
  EXPECT_EQ(matcher.Pattern(), "");
  EXPECT_EQ(matcher.SubMatchText(1, 1), "");
  EXPECT_EQ(matcher.Replace("x"), "");

  ASSERT_TRUE(matcher.Execute("(a)(b)?(c)?", "ac ab"));
  ASSERT_EQ(matcher.MatchCount(), 2);
  EXPECT_EQ(matcher.SubMatchCount(), 3);
  EXPECT_EQ(matcher.SubMatchText(1, 1), "a");
  EXPECT_EQ(matcher.SubMatchText(1, 2), "");  // took no part
  EXPECT_EQ(matcher.SubMatchText(1, 3), "c");
  EXPECT_EQ(matcher.SubMatchText(2, 2), "b");
  EXPECT_EQ(matcher.SubMatchText(1, 4), "");
  EXPECT_EQ(matcher.SubMatchText(1, 0), "");
  EXPECT_EQ(matcher.SubMatchText(0, 1), "");
  EXPECT_EQ(matcher.SubMatchText(3, 1), "");
  EXPECT_EQ(matcher.MatchText(0), "");
  EXPECT_EQ(matcher.MatchText(3), "");
}

TEST(RegexMatcherTest, ChineseGroupsComeBackAsTheSameGbk) {
  // Double-byte text around and inside the group, including characters whose
  // UTF-8 form is two bytes long (the middle dot) and bytes that are not GBK.
  const Text title = GbkFromUtf8("流浪地球·第二部：终极预告");
  const Text subject = GbkFromUtf8("前言 <i>") + "\x80" + GbkFromUtf8("</i> 图片 _stat=\"焦点图:标题:") + title +
                       "\" data-bgimage=\"//p.cn/" + GbkFromUtf8("图") + ".jpg\"";
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Execute(GbkFromUtf8("_stat=\"焦点图:标题:(.*?)\""), subject));
  ASSERT_EQ(matcher.MatchCount(), 1);
  EXPECT_EQ(matcher.SubMatchText(1, 1), title);
  ASSERT_TRUE(matcher.Execute("data-bgimage=\"(.*?)\"", subject));
  EXPECT_EQ(matcher.SubMatchText(1, 1), "//p.cn/" + GbkFromUtf8("图") + ".jpg");
  ASSERT_TRUE(matcher.Execute("<i>(.)</i>", subject));
  EXPECT_EQ(matcher.SubMatchText(1, 1), "\x80");
}

TEST(RegexMatcherTest, CopiesShareTheResult) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Execute("(\\d)", "1 2"));
  RegexMatcher copy(matcher);
  ASSERT_TRUE(matcher.Execute("x", "y"));
  EXPECT_EQ(copy.MatchCount(), 2);
  EXPECT_EQ(copy.SubMatchText(2, 1), "2");
  copy = matcher;
  EXPECT_EQ(copy.MatchCount(), 0);
  EXPECT_EQ(&SharedMatcher(), &SharedMatcher());
}

// An assigned matcher keeps nothing of its former page.
TEST(RegexMatcherTest, AssignedMatcherRunsAsAFreshOne) {
  RegexMatcher a;
  RegexMatcher b;
  ASSERT_TRUE(a.Execute("x", "abcdef"));
  ASSERT_TRUE(b.Execute("x", "bb"));
  a = b;
  ASSERT_TRUE(a.Execute(".", "bb"));
  ASSERT_EQ(a.MatchCount(), 2);
  EXPECT_EQ(a.MatchText(1), "b");
  EXPECT_EQ(a.MatchText(2), "b");
  EXPECT_EQ(b.MatchCount(), 0);
  RegexMatcher c(a);
  ASSERT_TRUE(c.Execute("(b)$", "ab"));
  EXPECT_EQ(c.SubMatchText(1, 1), "b");
  EXPECT_EQ(a.MatchCount(), 2);
}

TEST(RegexMatcherTest, EachRunMatchesItsOwnSubject) {
  // A second pattern over the same page reuses its conversion; a new page of the
  // same length, or a failed run in between, must not.
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Execute("a(.)", "a1 a2"));
  ASSERT_TRUE(matcher.Execute("(\\d)", "a1 a2"));
  EXPECT_EQ(matcher.MatchCount(), 2);
  ASSERT_TRUE(matcher.Execute("a(.)", "a3 a4"));
  EXPECT_EQ(matcher.SubMatchText(2, 1), "4");
  EXPECT_FALSE(matcher.Execute("(", "a5 a6"));
  ASSERT_TRUE(matcher.Execute("a(.)", "a5 a6"));
  EXPECT_EQ(matcher.SubMatchText(1, 1), "5");
  ASSERT_TRUE(matcher.Execute("a(.)", "a3 a4"));
  EXPECT_EQ(matcher.SubMatchText(1, 1), "3");
}

TEST(RegexMatcherTest, ReplaceUsesTheStoredSubject) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Execute("(\\w+)=(\\d)", GbkFromUtf8("a=1，b=2")));
  EXPECT_EQ(matcher.Replace("$2:$1"), GbkFromUtf8("1:a，2:b"));
  ASSERT_TRUE(matcher.Execute("o", "foo", false, true, /*global=*/false));
  EXPECT_EQ(matcher.Replace("0"), "f0o");
}

// The search runs over a long page in pieces; nothing may fall between them.
TEST(RegexMatcherTest, FindsEveryMatchOfALongPage) {
  const Text filler = GbkFromUtf8("    <li class=\"item\">春天的故事 spring</li>\r\n");
  Text page;
  std::vector<Text> expected;
  for (int slide = 0; slide < 40; ++slide) {
    while (page.size() < static_cast<std::size_t>(slide) * 25'000) page += filler;
    expected.push_back("//img.cn/" + GbkFromUtf8("海报") + std::to_string(slide) + ".jpg");
    page += "<div data-bgimage=\"" + expected.back() + "\">";
  }
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Execute("data-bgimage=\"(.*?)\"", page));
  ASSERT_EQ(matcher.MatchCount(), 40);
  for (int m = 1; m <= 40; ++m) EXPECT_EQ(matcher.SubMatchText(m, 1), expected[m - 1]);

  // A pattern that can only start a line, after a long line it cannot match.
  ASSERT_TRUE(matcher.Execute("(.*?)x", std::string(300'000, 'a') + "\nax\n"));
  ASSERT_EQ(matcher.MatchCount(), 1);
  EXPECT_EQ(matcher.MatchText(1), "ax");
}

// A hostile page must not hang the caller: the run ends early and reports what
// it found. Each case would take minutes (or longer) without the bounds.
TEST(RegexMatcherTest, CatastrophicPatternsEndWithTheMatchesFoundSoFar) {
  struct HostileCase {
    const char* name;
    std::string pattern;
    std::string subject;
  };
  const std::string filmLine1 = "        <h2 class=\"item-info-title\">(.*?)</h2>\r\n        <p class=\"item-info-brief\">.*?</p>";
  std::string openTags;
  while (openTags.size() < 1'000'000) openTags += "        <h2 class=\"item-info-title\">";
  std::string quotes;
  while (quotes.size() < 1'000'000) quotes += "data-bgimage=\"(";
  const std::vector<HostileCase> cases = {
      {"nested quantifier", "(a+)+b", std::string(30'000, 'a') + "cb"},
      {"many starts on one long line", filmLine1, "ok b " + openTags},
      {"lazy group on one long line", "data-bgimage=\"(.*?)\"x", "ok b " + quotes},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    RegexMatcher matcher;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(matcher.Execute(c.pattern, c.subject));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(5)) << "bounded run took too long";
    EXPECT_GE(matcher.MatchCount(), 0);
  }
  // Matches before the hostile part are kept.
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Execute("(a+)+b|ok", "ok ok " + std::string(30'000, 'a')));
  EXPECT_EQ(matcher.MatchCount(), 2);
}

// A starting point beyond the bounds is skipped, not the end of the search.
TEST(RegexMatcherTest, SearchGoesOnAfterAStartingPointBeyondTheBounds) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Execute("(a+)+b|q", "q " + std::string(25, 'a') + "! q q q"));
  EXPECT_EQ(matcher.MatchCount(), 4);
  EXPECT_TRUE(matcher.CutShort());

  // One lazy group that runs a long line to its end before the real matches.
  const std::string longLine = "url(" + std::string(1'100'000, 'x') + "\n";
  ASSERT_TRUE(matcher.Execute("url\\((.*?)\\)", longLine + "url(1) url(2)"));
  ASSERT_EQ(matcher.MatchCount(), 2);
  EXPECT_EQ(matcher.SubMatchText(2, 1), "2");
  EXPECT_TRUE(matcher.CutShort());

  ASSERT_TRUE(matcher.Execute("url\\((.*?)\\)", "url(1)"));
  EXPECT_FALSE(matcher.CutShort());
  EXPECT_FALSE(RegexMatcher().CutShort());
}

// The bound counts work, not time: a hostile subject gives the same result on
// every run, on any machine, however loaded.
TEST(RegexMatcherTest, HostileSubjectsGiveTheSameResultOnEveryRun) {
  struct HostileCase {
    const char* name;
    std::string pattern;
    std::string subject;
    std::size_t found;  // matches found however the machine runs
  };
  std::string words;
  while (words.size() < 200'000) words += "word ";
  std::string pairs;
  for (int i = 0; i < 2'000; ++i) pairs += "k" + std::to_string(i) + "=v; ";
  const std::vector<HostileCase> cases = {
      {"nested quantifier with later matches", "(a+)+b|ok", "ok " + std::string(20'000, 'a') + " ok ok", 3},
      {"backreference", "(a*)*\\1b|ok", "ok " + std::string(5'000, 'a') + " ok", 2},
      // Every starting point is hostile: the budget ends the search early.
      {"alternation that overlaps", "(\\w+\\s?)*!|word", words, 0},
      {"lazy groups over many starts", "k(\\d+)=(.*?);(.*?)x|k1999=", pairs, 1},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> first;
    bool firstCut = false;
    for (int run = 0; run < 3; ++run) {
      RegexMatcher matcher;
      ASSERT_TRUE(matcher.Execute(c.pattern, c.subject));
      std::vector<std::string> found;
      for (int m = 1; m <= matcher.MatchCount(); ++m) found.push_back(matcher.MatchText(m));
      if (run == 0) {
        first = found;
        firstCut = matcher.CutShort();
        EXPECT_EQ(found.size(), c.found);
        EXPECT_TRUE(firstCut);
        continue;
      }
      EXPECT_EQ(found, first);
      EXPECT_EQ(matcher.CutShort(), firstCut);
    }
  }
}

// Group offsets map back to GBK in one walk, however many matches a long run of
// Chinese text holds.
TEST(RegexMatcherTest, EveryCharacterOfALongChineseRunMapsBack) {
  const Text one = GbkFromUtf8("\xE6\xB5\xB7");  // 海
  const Text two = GbkFromUtf8("\xE6\x8A\xA5");  // 报
  Text subject;
  for (int i = 0; i < 50'000; ++i) subject += i % 2 == 0 ? one : two;
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Execute("(.)", subject));
  ASSERT_EQ(matcher.MatchCount(), 50'000);
  for (int m : {1, 2, 25'000, 49'999, 50'000}) EXPECT_EQ(matcher.SubMatchText(m, 1), m % 2 == 1 ? one : two);
  EXPECT_FALSE(matcher.CutShort());
}

// A lossless UTF-8 subject searched as it is gives exactly what Execute gives
// over its GBK form: matches, groups, CutShort (the work budget counts GBK
// bytes) and Replace.
TEST(RegexMatcherTest, ALosslessUtf8SubjectGivesTheResultsOfExecute) {
  std::string page = "<html>\xEF\xBC\x88\xC2\xB7\n";  // a full-width bracket, a middle dot
  for (int i = 0; i < 3'000; ++i) {
    page += i % 3 == 0 ? "<a title=\"\xE6\xB5\xB7\xE6\x8A\xA5" + std::to_string(i) + "\">"
                       : "\xE6\x98\xA5\xE5\xA4\xA9 spring " + std::string(i % 7, 'x') + "\n";
  }
  std::string everyCharacter;  // every BMP character that converts without loss
  for (char32_t cp = 1; cp < 0x10000; ++cp) {
    char bytes[4];
    const std::string one(bytes, cp >= 0xD800 && cp <= 0xDFFF ? bytes : AppendUtf8(bytes, cp));
    if (!one.empty() && LosslessGbkLength(one)) everyCharacter += one;
  }
  std::string words;  // every starting point is hostile: the budget ends the search
  for (int i = 0; words.size() < 200'000; ++i) words += i % 5 == 0 ? std::to_string(i) + " " : "\xE8\xAF\x8D word ";
  struct Case {
    const char* name;
    std::string utf8;
    std::string pattern;
  };
  const std::vector<Case> cases = {
      {"page", page, "title=\"(.*?)(\\d+)\""},
      {"page, a second pattern", page, "(\\w+)\\n"},
      {"every character", everyCharacter, "(.)(.)"},
      {"every character, a class", everyCharacter, "([^\\u4E00-\\u9FFF]+)"},
      {"budget", words, "(\\w+\\s?)*!|(\\d+)"},
      {"nested quantifier", "ok " + std::string(20'000, 'a') + " \xE6\xB5\xB7 ok", "(a+)+b|(ok)"},
      {"empty", "", "(x*)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::size_t> gbkLength = LosslessGbkLength(c.utf8);
    ASSERT_TRUE(gbkLength);
    const Text pattern = GbkFromUtf8(c.pattern);
    RegexMatcher plain;
    RegexMatcher direct;
    ASSERT_TRUE(plain.Execute(pattern, GbkFromUtf8(c.utf8)));
    ASSERT_TRUE(direct.ExecuteOnUtf8(pattern, std::make_shared<Text>(c.utf8), *gbkLength));
    ASSERT_EQ(direct.MatchCount(), plain.MatchCount());
    EXPECT_EQ(direct.CutShort(), plain.CutShort());
    EXPECT_EQ(direct.SubMatchCount(), plain.SubMatchCount());
    for (int m = 1; m <= plain.MatchCount(); ++m) {
      ASSERT_EQ(direct.MatchText(m), plain.MatchText(m)) << "match " << m;
      ASSERT_EQ(direct.SubMatchText(m, 1), plain.SubMatchText(m, 1)) << "match " << m;
      ASSERT_EQ(direct.SubMatchText(m, 2), plain.SubMatchText(m, 2)) << "match " << m;
    }
    EXPECT_EQ(direct.Replace("[$1]"), plain.Replace("[$1]"));
  }
  RegexMatcher direct;
  ASSERT_TRUE(direct.ExecuteOnUtf8(GbkFromUtf8("title=\"(.*?)(\\d+)\""), std::make_shared<Text>(page),
                                   *LosslessGbkLength(page)));
  ASSERT_EQ(direct.MatchCount(), 1'000);
  EXPECT_EQ(direct.SubMatchText(1'000, 1), GbkFromUtf8("\xE6\xB5\xB7\xE6\x8A\xA5"));
  EXPECT_EQ(direct.SubMatchText(1'000, 2), "2997");
  EXPECT_FALSE(direct.ExecuteOnUtf8("(", std::make_shared<Text>(page), *LosslessGbkLength(page)));
  EXPECT_EQ(direct.MatchCount(), 0);
}

// Runs over GBK and over UTF-8 subjects alternate on one matcher without one
// run's kept conversion or subject leaking into the next, even where the two
// subjects hold the same bytes.
TEST(RegexMatcherTest, Utf8AndGbkRunsAlternateOnOneMatcher) {
  const std::string utf8 = "<b>\xE6\xB5\xB7</b><b>ascii</b>";
  const Text gbk = GbkFromUtf8(utf8);
  RegexMatcher matcher;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(matcher.Execute("<b>(.*?)</b>", gbk));
    EXPECT_EQ(matcher.SubMatchText(1, 1), GbkFromUtf8("\xE6\xB5\xB7"));
    ASSERT_TRUE(matcher.ExecuteOnUtf8("<b>(.*?)</b>", std::make_shared<Text>(utf8), gbk.size()));
    EXPECT_EQ(matcher.SubMatchText(1, 1), GbkFromUtf8("\xE6\xB5\xB7"));
    const RegexMatcher copy = matcher;  // holds the subject after the caller let go
    ASSERT_TRUE(matcher.ExecuteOnUtf8("(a)", std::make_shared<Text>("xa"), 2));
    EXPECT_EQ(copy.SubMatchText(2, 1), "ascii");
    ASSERT_TRUE(matcher.Execute("(a)", "xa"));  // the same bytes as the UTF-8 run before
    EXPECT_EQ(matcher.MatchCount(), 1);
  }
}

// A search fed the text a byte at a time finds the matches of the whole text,
// also where a match starts among the last starting points of one of the
// matcher's windows (64 KiB from the end of the last match), so that what it
// starts with has not all come when the window is searched.
TEST(RegexMatcherTest, AStreamedSearchFindsWhatTheWholeTextGives) {
  constexpr std::size_t kWindow = 64 * 1024;
  std::string text = "<i>m</i>";
  for (const std::size_t before : {0u, 1u, 2u, 3u, 7u}) {
    const std::size_t lastStart = text.size() + kWindow;
    text += std::string(lastStart - before - text.size(), '.');
    text += "<I>" + std::to_string(before) + " STARTS</I><i>m</i>";
  }
  text += std::string(kWindow, '.');
  // Case is ignored: the second pattern's head starts with a letter in the
  // other case than the text's.
  for (const std::string pattern : {"<i>(\\w*)( starts)?</i>", "i>(\\d) (s)"}) {
    SCOPED_TRACE(pattern);
    RegexMatcher whole;
    ASSERT_TRUE(whole.Execute(pattern, text));
    StreamedSearch search(pattern);
    for (std::size_t end = 1; end <= text.size(); ++end) search.Advance(std::string_view(text).substr(0, end), 0);
    search.FinishUtf8(text, 0, text.size());
    RegexMatcher streamed;
    streamed.Adopt(std::move(search));
    ASSERT_EQ(streamed.MatchCount(), whole.MatchCount());
    for (int m = 1; m <= whole.MatchCount(); ++m) {
      EXPECT_EQ(streamed.MatchText(m), whole.MatchText(m));
      EXPECT_EQ(streamed.SubMatchText(m, 2), whole.SubMatchText(m, 2));
    }
  }
}

}  // namespace
}  // namespace raziriz
