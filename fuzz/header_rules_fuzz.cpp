// The header and cookie text rules (SplitText, NormalizeHeaderLines, CookieName,
// JoinDistinct, MergeCookies, HeaderName, HeaderValue) over texts taken from the
// input, checked against a slow reference that follows the rules' steps.
//
// Input: one byte of switches and a separator of up to four bytes, then the
// first text; the rest is the second text. With the "alphabet" switch both texts
// are drawn from the bytes the rules react to (CR, LF, ":", ";", "=", "-",
// spaces, letters of both cases, lead bytes, the full-width blank), and with the
// "deleted" switch the first item of the second text is a deleted cookie.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
  return 0;
}
