// The header and cookie text rules (SplitText, NormalizeHeaderLines, CookieName,
// JoinDistinct, MergeCookies, HeaderName, HeaderValue, IsSingleHeaderLine,
// RemoveIgnoringCase, SetCookieItem, MethodName) over texts taken from the
// input, checked against a slow reference that follows the rules' steps. The
// separator doubles as the needle of RemoveIgnoringCase; SetCookieItem reads the
// first text as it is and after "Set-Cookie: ".
//
// Input: one byte of switches and a separator of up to four bytes, then the
// first text; the rest is the second text. With the "alphabet" switch both texts
// are drawn from the bytes the rules react to (CR, LF, ":", ";", "=", "-",
// spaces, letters of both cases, lead bytes, the full-width blank), and with the
// "deleted" switch the first item of the second text is a deleted cookie.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/header_rules.h"
#include "text/bytes.h"

namespace raziriz {
namespace {

using Pieces = std::vector<std::string>;

// Steps to the next character: a lead byte takes the byte after it, except a CR
// or LF, which never stands inside a character of a header text.
std::size_t NextCharacter(std::string_view text, std::size_t i) {
  if (!IsDoubleByteLead(text[i]) || i + 1 >= text.size()) return i + 1;
  const char second = text[i + 1];
  if (second == '\r' || second == '\n') return i + 1;
  return i + 2;
}

std::size_t FindFrom(std::string_view text, std::string_view separator, std::size_t from) {
  for (std::size_t i = from; i < text.size(); i = NextCharacter(text, i)) {
    if (text.substr(i).starts_with(separator)) return i;
  }
  return std::string_view::npos;
}

// The pieces before each separator, empty ones included, then the rest if it is
// not empty; an empty text has none. An empty separator leaves the text whole.
Pieces RefSplit(std::string_view text, std::string_view separator) {
  Pieces pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) return {std::string(text)};
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t hit = FindFrom(text, separator, pos);
    if (hit == std::string_view::npos) break;
    pieces.emplace_back(text.substr(pos, hit - pos));
    pos = hit + separator.size();
  }
  if (pos < text.size()) pieces.emplace_back(text.substr(pos));
  return pieces;
}

std::string RefJoin(const Pieces& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

// Position of the first ":" that begins a character, or npos. Inside a line a
// lead byte takes whatever follows it.
std::size_t FindColon(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); i += IsDoubleByteLead(line[i]) ? 2 : 1) {
    if (line[i] == ':') return i;
  }
  return std::string_view::npos;
}

// ASCII spaces and the full-width blank A1 A1 off both ends, counted in whole
// characters.
std::string RefTrim(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> kept;  // characters that are not blank
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t width = IsDoubleByteLead(text[i]) && i + 1 < text.size() ? 2 : 1;
    const std::string_view character = text.substr(i, width);
    if (character != " " && character != "\xA1\xA1") kept.emplace_back(i, i + width);
    i += width;
  }
  if (kept.empty()) return {};
  return std::string(text.substr(kept.front().first, kept.back().second - kept.front().first));
}

std::string RefNormalize(std::string_view headerText) {
  Pieces lines;
  for (const std::string& piece : RefSplit(headerText, "\r\n")) {
    const std::size_t colon = FindColon(piece);
    if (colon == std::string_view::npos) continue;
    std::string line = piece;
    bool wordStart = true;
    for (std::size_t i = 0; i < colon;) {
      if (IsDoubleByteLead(line[i])) {
        wordStart = false;
        i += 2;
        continue;
      }
      if (wordStart) line[i] = AsciiUpper(line[i]);
      wordStart = line[i] == '-';
      ++i;
    }
    lines.push_back(std::move(line));
  }
  return RefJoin(lines, "\r\n");
}

std::string RefCookieName(std::string_view item) {
  for (std::size_t i = 0; i < item.size(); i += IsDoubleByteLead(item[i]) ? 2 : 1) {
    if (item[i] == '=') return RefTrim(item.substr(0, i));
  }
  return RefTrim(item);
}

std::string RefJoinDistinct(std::string_view text, std::string_view separator) {
  Pieces kept;
  for (const std::string& piece : RefSplit(text, separator)) {
    if (std::find(kept.begin(), kept.end(), piece) == kept.end()) kept.push_back(piece);
  }
  return RefJoin(kept, separator);
}

std::string RefMerge(std::string_view sent, std::string_view received) {
  const auto tidy = [](std::string_view cookies) {
    std::string text = RefTrim(cookies);
    if (!text.empty() && text.back() == ';') text += ' ';
    return text;
  };
  const Pieces old = RefSplit(tidy(sent), "; ");
  Pieces combined = RefSplit(tidy(received), "; ");
  for (const std::string& item : old) {
    const std::string name = RefCookieName(item);
    const bool replaced = std::any_of(combined.begin(), combined.end(),
                                      [&](const std::string& other) { return RefCookieName(other) == name; });
    if (!replaced) combined.push_back(item);
  }
  std::string output;
  for (const std::string& item : combined) {
    if (item.size() >= 8 && item.ends_with("=deleted")) continue;
    output += item + "; ";
  }
  if (!output.empty()) output.resize(output.size() - 2);
  return RefJoinDistinct(output, "; ");
}

std::string RefHeaderName(std::string_view line) {
  const std::size_t colon = FindColon(line);
  return colon == std::string_view::npos ? std::string() : RefTrim(line.substr(0, colon));
}

std::string RefHeaderValue(std::string_view line) {
  const std::size_t colon = FindColon(line);
  return colon == std::string_view::npos ? std::string() : RefTrim(line.substr(colon + 1));
}

// Whether `needle` matches at `at`, ASCII letters folded except on the second
// byte of a double-byte character of the needle.
bool MatchesIgnoringCase(std::string_view text, std::string_view needle, std::size_t at) {
  if (at + needle.size() > text.size()) return false;
  bool secondByte = false;
  for (std::size_t j = 0; j < needle.size(); ++j) {
    const char a = text[at + j];
    const char b = needle[j];
    if (secondByte ? a != b : AsciiLower(a) != AsciiLower(b)) return false;
    secondByte = !secondByte && IsDoubleByteLead(b);
  }
  return true;
}

// Walks `text` a character at a time, leaving out each occurrence of `needle`
// that begins a character and going on after it. An empty needle removes nothing.
std::string RefRemoveIgnoringCase(std::string_view text, std::string_view needle) {
  if (needle.empty()) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (MatchesIgnoringCase(text, needle, i)) {
      i += needle.size();
      continue;
    }
    const std::size_t width = IsDoubleByteLead(text[i]) ? 2 : 1;
    out += text.substr(i, width);
    i += width;
  }
  return out;
}

// A line that starts "Set-Cookie: " (the name has no colon, so its first ": " is
// the one after the name) gives the text from after "Set-Cookie:" to the first
// ";" that begins a character, trimmed; empty when its only ";" bytes are second
// bytes of double-byte characters; with no ";" at all, the line without any
// "Set-Cookie:" (case ignored), trimmed.
std::optional<std::string> RefSetCookieItem(std::string_view line) {
  constexpr std::string_view kName = "Set-Cookie:";
  if (!line.starts_with("Set-Cookie: ")) return std::nullopt;
  if (line.find(';') == std::string_view::npos) return RefTrim(RefRemoveIgnoringCase(line, kName));
  for (std::size_t i = kName.size(); i < line.size(); i += IsDoubleByteLead(line[i]) ? 2 : 1) {
    if (line[i] == ';') return RefTrim(line.substr(kName.size(), i - kName.size()));
  }
  return std::string();
}

std::string MapToAlphabet(std::string text) {
  static constexpr char kSymbols[16] = {'\r', '\n', ':', ';', '=', '-', ' ', 'a',
                                        'A',  'b',  'd', 'e', '\x81', '\xB0', '\xA1', '\xA1'};
  for (char& c : text) c = kSymbols[static_cast<unsigned char>(c) & 15];
  return text;
}

template <typename T>
bool Same(const char* what, const T& got, const T& want) {
  if (got == want) return true;
  std::fprintf(stderr, "%s differs\n", what);
  fuzz::PrintEscaped("  the code gives", got);
  fuzz::PrintEscaped("  the steps give", want);
  return false;
}

bool Same(const char* what, const std::optional<Text>& got, const std::optional<std::string>& want) {
  if (got.has_value() != want.has_value()) {
    std::fprintf(stderr, "%s: the code gives %s, the steps give %s\n", what, got ? "an item" : "none",
                 want ? "an item" : "none");
    return false;
  }
  return !got || Same(what, *got, *want);
}

}  // namespace
}  // namespace raziriz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace raziriz;
  FuzzedDataProvider input(data, size);
  const auto switches = input.ConsumeIntegral<std::uint8_t>();
  std::string separator = input.ConsumeRandomLengthString(4);
  std::string first = input.ConsumeRandomLengthString();
  std::string second = input.ConsumeRemainingBytesAsString();
  if (switches & 1) {
    first = MapToAlphabet(std::move(first));
    second = MapToAlphabet(std::move(second));
  }
  if (switches & 2) second.insert(0, "a=deleted; ");
  if (switches & 4) separator = "; ";
  fuzz::DescribeInput([&] {
    fuzz::PrintEscaped("first text", first);
    fuzz::PrintEscaped("second text", second);
    fuzz::PrintEscaped("separator", separator);
  });

  const TextArray split = SplitText(first, separator);
  const Text normalizedFirst = NormalizeHeaderLines(first);
  const Text normalizedSecond = NormalizeHeaderLines(second);
  const Text joined = JoinDistinct(first, separator);
  Text sent = first;
  const Text merged = MergeCookies(sent, second);
  if (sent != merged) fuzz::Mismatch("MergeCookies left the sent cookies other than its result");
  const bool same = Same("CookieName", CookieName(first), RefCookieName(first)) &&
                    Same("HeaderName", HeaderName(first), RefHeaderName(first)) &&
                    Same("HeaderValue", HeaderValue(first), RefHeaderValue(first)) &&
                    Same("SplitText", split, RefSplit(first, separator)) &&
                    Same("NormalizeHeaderLines of the first text", normalizedFirst, RefNormalize(first)) &&
                    Same("NormalizeHeaderLines of the second text", normalizedSecond, RefNormalize(second)) &&
                    Same("JoinDistinct", joined, RefJoinDistinct(first, separator)) &&
                    Same("MergeCookies", merged, RefMerge(first, second));
  if (!same) fuzz::Mismatch("a header rule");

  const bool single = first.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
  if (IsSingleHeaderLine(first) != single) fuzz::Mismatch("IsSingleHeaderLine");
  const std::string cookieLine = "Set-Cookie: " + first;
  const bool sameLines =
      Same("RemoveIgnoringCase", RemoveIgnoringCase(first, separator), RefRemoveIgnoringCase(first, separator)) &&
      Same("SetCookieItem", SetCookieItem(first), RefSetCookieItem(first)) &&
      Same("SetCookieItem after the name", SetCookieItem(cookieLine), RefSetCookieItem(cookieLine));
  if (!sameLines) fuzz::Mismatch("a header line rule");
  static constexpr std::string_view kMethods[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE",
                                                  "CONNECT"};
  for (const int method : {static_cast<int>(first.size()) - 2, static_cast<int>(switches) - 128, INT_MIN, INT_MAX}) {
    const std::string_view want = method >= 0 && method < 8 ? kMethods[method] : "GET";
    if (MethodName(method) != want) fuzz::Mismatch("MethodName");
  }
  return 0;
}
