/*
 * Text rules for header and cookie lines in GBK text: splitting at a separator, capitalising
 * names, reading the name and value on either side of a colon, and merging cookie lists.
 * SplitText, built on FindSeparator, does the splitting for NormalizeHeaderLines, JoinDistinct and
 * MergeCookies, so a double-byte character is never cut apart and a CR or LF always counts as
 * itself. FindText positions count from 1, so a colon at position p leaves a name of p - 1 bytes
 * and a value from offset p. No function keeps state between calls.
 */
#include "net/header_rules.h"

#include <algorithm>
#include <array>

#include "text/bytes.h"
#include "text/extract.h"

namespace raziriz {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCookieSeparator = "; ";

// Capitalises the first character and each character after a "-", stepping over
// double-byte characters so that their second bytes are never touched.
Text CapitaliseName(std::string_view name) {
  Text out(name);
  bool atWordStart = true;
  for (std::size_t i = 0; i < out.size();) {
    // A lead byte takes the next byte with it, so a second byte that looks like a lower-case ASCII
    // letter is never upper-cased. A lead byte that is the last byte just ends the loop.
    if (IsDoubleByteLead(out[i])) {
      atWordStart = false;
      i += 2;
      continue;
    }
    if (atWordStart) out[i] = AsciiUpper(out[i]);
    // Only a "-" opens a new word, and letters are only raised, never lowered: "x-FORWARDED-for"
    // gives "X-FORWARDED-For".
    atWordStart = out[i] == '-';
    ++i;
  }
  return out;
}

Text Join(const TextArray& pieces, std::string_view separator) {
  Text out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(pieces[i]);
  }
  return out;
}

// Trims and ends a cookie text that ends in ";" with "; ", so that a trailing
// separator written without its space still separates.
Text TidyCookieText(std::string_view cookies) {
  Text text = Trim(cookies);
  if (!text.empty() && text.back() == ';') text.push_back(' ');
  return text;
}

// The position of the first `separator` in `text` at or after `from`, stepping
// over double-byte characters; a lead byte does not take a CR or LF after it.
std::size_t FindSeparator(std::string_view text, std::string_view separator, std::size_t from) {
  for (std::size_t i = from; i + separator.size() <= text.size();) {
    if (text.compare(i, separator.size(), separator) == 0) return i;
    // Without the CR and LF check, a lead byte just before CR LF would swallow the CR and hide the
    // separator.
    const bool pair = IsDoubleByteLead(text[i]) && i + 1 < text.size() && text[i + 1] != '\r' && text[i + 1] != '\n';
    i += pair ? 2 : 1;
  }
  return std::string_view::npos;
}

bool IsDeleted(std::string_view item) {
  constexpr std::string_view kDeleted = "=deleted";
  return item.size() >= kDeleted.size() && item.substr(item.size() - kDeleted.size()) == kDeleted;
}

}  // namespace

TextArray SplitText(std::string_view text, std::string_view separator) {
  TextArray pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t hit = FindSeparator(text, separator, pos);
    if (hit == std::string_view::npos) break;
    pieces.emplace_back(text.substr(pos, hit - pos));
    pos = hit + separator.size();
  }
  // A separator at the very end leaves pos equal to the size, so no empty last piece is added:
  // "a\r\n" split at CR LF gives only "a".
  if (pos < text.size()) pieces.emplace_back(text.substr(pos));
  return pieces;
}

Text NormalizeHeaderLines(std::string_view headerText) {
  TextArray lines;
  for (const Text& piece : SplitText(headerText, kCrLf)) {
    const int colon = FindText(piece, ":");
    // A missing colon leaves colon below 1, so such lines, including the empty ones left by a
    // doubled CR LF, are dropped.
    if (colon < 1) continue;
    const std::size_t nameLength = static_cast<std::size_t>(colon) - 1;
    // Only the name is capitalised. The rest, from nameLength on, keeps the colon and the value
    // exactly as written.
    lines.push_back(CapitaliseName(std::string_view(piece).substr(0, nameLength)) + piece.substr(nameLength));
  }
  return Join(lines, kCrLf);
}

Text CookieName(std::string_view item) {
  const int equals = FindText(item, "=");
  if (equals < 1) return Trim(item);
  return Trim(item.substr(0, static_cast<std::size_t>(equals) - 1));
}

Text JoinDistinct(std::string_view text, std::string_view separator) {
  TextArray kept;
  for (Text& piece : SplitText(text, separator)) {
    if (std::find(kept.begin(), kept.end(), piece) == kept.end()) kept.push_back(std::move(piece));
  }
  return Join(kept, separator);
}

Text MergeCookies(Text& sentCookies, std::string_view receivedCookies) {
  const TextArray sent = SplitText(TidyCookieText(sentCookies), kCookieSeparator);
  TextArray combined = SplitText(TidyCookieText(receivedCookies), kCookieSeparator);

  // Received cookies replace sent ones of the same name; of several sent items
  // with one name only the first is carried over.
  std::vector<Text> names;
  names.reserve(combined.size() + sent.size());
  for (const Text& item : combined) names.push_back(CookieName(item));
  for (const Text& item : sent) {
    Text name = CookieName(item);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(std::move(name));
    combined.push_back(item);
  }

  // Deleted items are dropped only after the name check, so a received deletion still keeps the
  // sent item out. Sent "a=1; b=2" with received "b=deleted" gives "a=1".
  TextArray live;
  for (Text& item : combined) {
    if (!IsDeleted(item)) live.push_back(std::move(item));
  }
  // JoinDistinct then drops exact repeats only. Two received items of one name with different
  // values, "c=1; c=2", both stay.
  sentCookies = JoinDistinct(Join(live, kCookieSeparator), kCookieSeparator);
  return sentCookies;
}

Text HeaderName(std::string_view line) {
  const int colon = FindText(line, ":");
  if (colon < 1) return {};
  return Trim(line.substr(0, static_cast<std::size_t>(colon) - 1));
}

Text HeaderValue(std::string_view line) {
  const int colon = FindText(line, ":");
  if (colon < 1) return {};
  return Trim(line.substr(static_cast<std::size_t>(colon)));
}

bool IsSingleHeaderLine(std::string_view text) {
  // The explicit length 3 is needed: a plain literal would end at its zero byte, and the zero byte
  // would then not be searched for.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Text RemoveIgnoringCase(std::string_view text, std::string_view needle) {
  // An empty needle is found where the search starts and would never move it on.
  if (needle.empty()) return Text(text);
  Text out;
  // from counts from 1, like FindText, and found - from is the length kept before each hit.
  // ("xAbx", "ab"): found 2 keeps "x", from becomes 4, no further hit, and the tail "x" is
  // appended, giving "xx".
  int from = 1;
  for (;;) {
    const int found = FindText(text, needle, from, /*ignoreCase=*/true);
    if (found < 0) break;
    out.append(text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(found - from)));
    from = found + static_cast<int>(needle.size());
  }
  if (static_cast<std::size_t>(from - 1) < text.size()) out.append(text.substr(static_cast<std::size_t>(from - 1)));
  return out;
}

std::optional<Text> SetCookieItem(std::string_view line) {
  // The name must be "Set-Cookie" in exactly this case and followed by ": ", so "set-cookie: a=1"
  // gives nothing.
  if (TextLeftOf(line, ": ") != "Set-Cookie") return std::nullopt;
  const Text item = line.find(';') != std::string_view::npos ? TextBetween(line, "Set-Cookie:", ";")
                                                             : RemoveIgnoringCase(line, "Set-Cookie:");
  return Trim(item);
}

std::string_view MethodName(int method) {
  static constexpr std::array<std::string_view, 8> kNames = {"GET",     "POST",   "HEAD",  "PUT",
                                                             "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  if (method < 0 || method >= static_cast<int>(kNames.size())) return "GET";
  return kNames[static_cast<std::size_t>(method)];
}

}  // namespace raziriz
