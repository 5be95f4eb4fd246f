// DecodeUnicodeEscapes and ReadBytesAsUtf16 over bytes taken from the input: no
// crash, no sanitizer report, and two checks of the result.
//
// - A text the decoding has nothing to do on comes back as it was: valid GBK
//   (every character converts to Unicode and back to the same bytes) without
//   backslashes, percent signs, zero bytes, the placeholders "{$}" and "’", and
//   line breaks other than CR LF pairs.
// - Any such text written with escapes comes back as the text: every character
//   either as it is (when it is not a character the decoding reacts to) or as
//   one of "\uXXXX", "%uXXXX", "%XX", "\xXX", a three-digit octal escape or
//   "\/", chosen by the input. Hexadecimal digits come in either case.
//
// Input: one byte of switches; the rest is the text, or with the "encode" switch
// the text to escape followed by the choices of escapes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/plain_iconv.h"
#include "text/bytes.h"
#include "text/charset.h"
#include "text/unicode_escape.h"

namespace raziriz {
namespace {

constexpr std::string_view kRightQuote = "\xA1\xAF";  // "’", which stands for an apostrophe

// The UTF-16 code units of a GBK text when it holds only characters that GBK
// converts to Unicode and back unchanged; empty otherwise.
std::u16string UnitsOfPlainText(std::string_view gbk) {
  if (gbk.find('\0') != std::string_view::npos) return {};
  const auto units = fuzz::ConvertWhole(gbk, "GBK", "UTF-16LE");
  if (!units) return {};
  const auto back = fuzz::ConvertWhole(*units, "UTF-16LE", "GBK");
  if (!back || *back != gbk) return {};
  std::u16string out;
  for (std::size_t i = 0; i + 1 < units->size(); i += 2) {
    out += static_cast<char16_t>(static_cast<unsigned char>((*units)[i]) |
                                 static_cast<unsigned char>((*units)[i + 1]) << 8);
  }
  return out;
}

// Whether the decoding leaves `gbk` as it is.
bool NothingToDecode(std::string_view gbk, const std::u16string& units) {
  if (units.empty() || gbk.starts_with('\r')) return false;
  if (gbk.find_first_of("\\%") != std::string_view::npos || gbk.find("{$}") != std::string_view::npos) return false;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u == 0x2019 || u == 0x2028 || u == 0x2029) return false;  // "’" and script line terminators
    if (u == '\n' && (i == 0 || units[i - 1] != '\r')) return false;
    if (u == '\r' && (i + 1 == units.size() || units[i + 1] != '\n')) return false;
  }
  return true;
}

std::string Hex(unsigned value, int digits, bool upper) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, upper ? "%0*X" : "%0*x", digits, value);
  return buffer;
}

// `units` written with escapes chosen by `choices`; `gbk` is the same text.
std::string Escape(std::string_view gbk, const std::u16string& units, FuzzedDataProvider& choices) {
  std::string out;
  std::size_t at = 0;  // position of the current character in `gbk`
  for (const char16_t u : units) {
    // GBK has one single-byte character above ASCII (0x80, the euro sign).
    const std::size_t width = u < 0x80 || fuzz::ConvertWhole(gbk.substr(at, 1), "GBK", "UTF-16LE") ? 1 : 2;
    const std::string_view raw = gbk.substr(at, width);
    at += width;
    const bool upper = choices.ConsumeBool();
    // A character the decoding reacts to is never written as it is. "%" must
    // come out of unescape itself: an escape the string literal resolves to "%"
    // would make a percent escape with the characters after it.
    const bool special = u == '\\' || u == '%' || u == '\r' || u == '\n';
    switch (choices.ConsumeIntegralInRange(0, 6)) {
      case 0:
        if (!special) {
          out += raw;
          break;
        }
        [[fallthrough]];
      case 1: out += "\\u" + Hex(u, 4, upper); break;
      case 2: out += "%u" + Hex(u, 4, upper); break;
      case 3:
        if (u < 0x100) {
          out += "%" + Hex(u, 2, upper);
          break;
        }
        out += "%u" + Hex(u, 4, upper);
        break;
      case 4:
        if (u < 0x100 && u != '%') {
          out += "\\x" + Hex(u, 2, upper);
          break;
        }
        out += "\\u" + Hex(u, 4, upper);
        break;
      case 5:
        if (u < 0x100 && u != '%') {
          char octal[8];
          std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(u));
          out += octal;
          break;
        }
        out += "%u" + Hex(u, 4, upper);
        break;
      default:
        if (u == '/') {
          out += "\\/";
          break;
        }
        out += "\\u" + Hex(u, 4, upper);
        break;
    }
  }
  return out;
}

}  // namespace
}  // namespace raziriz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace raziriz;
  FuzzedDataProvider input(bytes, size);
  const auto switches = input.ConsumeIntegral<std::uint8_t>();
  if (!(switches & 1)) {
    const std::string text = input.ConsumeRemainingBytesAsString();
    fuzz::DescribeInput([&] { fuzz::PrintEscaped("text", text); });
    const Text decoded = DecodeUnicodeEscapes(text);
    (void)ReadBytesAsUtf16(text);
    const std::u16string units = UnitsOfPlainText(text);
    if (NothingToDecode(text, units) && decoded != text) {
      fuzz::PrintEscaped("DecodeUnicodeEscapes gives", decoded);
      fuzz::Mismatch("a text without escapes changed");
    }
    return 0;
  }

  const std::string text = input.ConsumeRandomLengthString();
  const std::u16string units = UnitsOfPlainText(text);
  if (units.empty() || text.find("{$}") != std::string::npos || text.find(kRightQuote) != std::string::npos) return 0;
  const std::string escaped = Escape(text, units, input);
  fuzz::DescribeInput([&] {
    fuzz::PrintEscaped("text", text);
    fuzz::PrintEscaped("escaped", escaped);
  });
  const Text decoded = DecodeUnicodeEscapes(escaped);
  if (decoded != text) {
    fuzz::PrintEscaped("DecodeUnicodeEscapes gives", decoded);
    fuzz::Mismatch("an escaped text did not decode to itself");
  }
  return 0;
}
