/*
 * Unit tests for the header text helpers: splitting on a separator, tidying the capitalisation of
 * header names, merging sent and received cookie lists, reading a line's name and value, and
 * removing a needle in any letter case. Several cases feed double-byte or UTF-8 text to show that
 * a byte inside a character is never taken as a separator or folded as a letter.
 */
#include "net/header_rules.h"

#include <gtest/gtest.h>

namespace raziriz {
namespace {

TEST(SplitText, KeepsEmptyPiecesButNotATrailingOne) {
  EXPECT_EQ(SplitText("a; b", "; "), (TextArray{"a", "b"}));
  // Leading and doubled separators give empty pieces, and only the final trailing one adds
  // nothing, so "; a; ; b; " yields four pieces.
  EXPECT_EQ(SplitText("; a; ; b; ", "; "), (TextArray{"", "a", "", "b"}));
  EXPECT_TRUE(SplitText("", "; ").empty());
  // The separator's bytes do occur in the text, yet nothing is split: a match that would begin
  // inside a double-byte character is not taken.
  EXPECT_EQ(SplitText("\xD6\xD0\xCE\xC4", "\xD0\xCE"), (TextArray{"\xD6\xD0\xCE\xC4"}));
  // CR and LF are never the second byte of a double-byte character.
  EXPECT_EQ(SplitText("X: \xB0\r\nY: \xe5\x90\x8d\r\nZ: 1", "\r\n"),
            (TextArray{"X: \xB0", "Y: \xe5\x90\x8d", "Z: 1"}));
}

TEST(NormalizeHeaderLines, Cases) {
  struct Case {
    std::string_view input, expected;
  };
  // A name gets its first letter and each letter after a hyphen in upper case and keeps every
  // other byte. Empty lines and lines without a colon are dropped, and the remaining lines are
  // joined by CRLF with no trailing one.
  const Case cases[] = {
      {"content-type: text/html", "Content-Type: text/html"},
      {"x-requested-with:XMLHttpRequest", "X-Requested-With:XMLHttpRequest"},
      {"content-TYPE: a", "Content-TYPE: a"},
      {"a--b: c", "A--B: c"},
      {"\r\naccept: a\r\n\r\nno colon\r\nuser-agent: b\r\n", "Accept: a\r\nUser-Agent: b"},
      {": empty name", ": empty name"},
      {"", ""},
      {"no colon at all", ""},
      {"x-\x81\x61: v", "X-\x81\x61: v"},  // the second byte of a character is not a letter
      {":\xB0\r\n", ":\xB0"},                // a line ending in a lead byte keeps its end
      {"x-name: \xe5\x90\x8d\r\nlocation: /x", "X-Name: \xe5\x90\x8d\r\nLocation: /x"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeHeaderLines(c.input), c.expected) << c.input;
}

TEST(MergeCookies, Cases) {
  struct Case {
    std::string_view sent, received, expected;
  };
  // Received cookies come first, then the sent ones whose names were not received. A received
  // value of deleted drops that name. Identical received pieces collapse, but differing values
  // under one name are both kept. Among sent pieces, the first of a name wins. A piece without '='
  // is a cookie named by its whole text.
  const Case cases[] = {
      {"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1"},
      {"a=1; b=2", "a=deleted", "b=2"},
      {"", "x=1", "x=1"},
      {"x=1", "", "x=1"},
      {"", "", ""},
      {"", "a=1; a=1", "a=1"},
      {"", "a=1; a=2", "a=1; a=2"},
      {" a=1 ;", "", "a=1 "},
      {"a=1;", "b=2;", "b=2; a=1"},
      {"flag", "x=1", "x=1; flag"},
      {"flag", "flag=on", "flag=on"},
      {"a=1; a=2", "", "a=1"},
  };
  for (const Case& c : cases) {
    Text sent(c.sent);
    const Text merged = MergeCookies(sent, c.received);
    EXPECT_EQ(merged, c.expected) << "sent '" << c.sent << "' received '" << c.received << "'";
    // MergeCookies writes its result back into the variable passed as sent, so after the call it
    // equals the returned text.
    EXPECT_EQ(sent, merged) << "the caller's variable holds the result";
  }
}

TEST(CookieRules, NamesAndDistinctJoins) {
  // The name is the part before '=' with spaces trimmed on both sides; a piece with no '=' is all
  // name.
  EXPECT_EQ(CookieName(" a =1"), "a");
  EXPECT_EQ(CookieName("flag "), "flag");
  // Only the first occurrence of each piece is kept, in its original order.
  EXPECT_EQ(JoinDistinct("a; b; a; c; b", "; "), "a; b; c");
  EXPECT_EQ(JoinDistinct("", "; "), "");
}

TEST(HeaderLine, NameAndValueSplitAtTheFirstColon) {
  EXPECT_EQ(HeaderName(" Referer : http://x/ "), "Referer");
  // Only the first colon splits, so the colons inside the address stay in the value.
  EXPECT_EQ(HeaderValue(" Referer : http://x/ "), "http://x/");
  EXPECT_EQ(HeaderName("no colon"), "");
  EXPECT_EQ(HeaderValue("no colon"), "");
}

TEST(RemoveIgnoringCase, RemovesEveryOccurrenceAndEndsOnAnEmptyNeedle) {
  EXPECT_EQ(RemoveIgnoringCase("Cookie: a=1; COOKIE:b", "Cookie:"), " a=1; b");
  // The first pair differs from the needle only in the case of its second byte and still stays, so
  // case folding is not applied to the second byte of a double-byte character.
  EXPECT_EQ(RemoveIgnoringCase("\x81\x61x\x81\x41", "\x81\x41"), "\x81\x61x");  // second bytes are not letters
  // An empty needle used to be found again and again at the same place.
  EXPECT_EQ(RemoveIgnoringCase("a=1", ""), "a=1");
  // Both empty: the call ends and returns the empty text.
  EXPECT_EQ(RemoveIgnoringCase("", ""), "");
}

}  // namespace
}  // namespace raziriz
