// The table-driven UTF-8 <-> GBK conversions of ConvertCharset ("UTF-8" and
// "GBK" by those names) and the iconv path for the same pair under other
// spellings ("UTF8"), checked against plain iconv on input that is valid in the
// source charset: there every path must give the same bytes, a character GBK
// lacks becoming "?". On UTF-8 that is not valid, iconv's reading (UTF-8 to
// UTF-8 under the name "UTF8") follows the tables' rule for malformed bytes:
// what it gives, converted by the tables, is what the tables give (the name
// "UTF-8" drops a leading byte-order mark, which "UTF8" converts). Every result
// must be valid text of its target charset. The lossless check on UTF-8 must
// say what the round trip says.
//
// Input: one byte of switches and (with the skip switch) a skip count, then the
// data. With the "built" switch the data is built from the input instead of taken
// as it is: UTF-8 from code points (every byte sequence well formed), GBK from
// byte pairs in the double-byte range mixed with ASCII.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/plain_iconv.h"
#include "text/bytes.h"
#include "text/charset.h"

namespace raziriz {
namespace {

// Valid UTF-8 to GBK the slow way: every character on its own through iconv
// (one converter, reset for each), "?" for one GBK lacks.
std::optional<std::string> Utf8ToGbkByCharacter(std::string_view utf8) {
  static fuzz::CachedIconv toUnits("UTF-8", "UTF-32LE");
  static fuzz::CachedIconv toGbk("UTF-32LE", "GBK");
  const auto units = toUnits.Convert(utf8);
  if (!units) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i + 4 <= units->size(); i += 4) {
    const auto one = toGbk.Convert(std::string_view(*units).substr(i, 4));
    // glibc drops the tag characters (U+E0000 to U+E007F), which GBK lacks.
    out += one && !one->empty() ? *one : std::string("?");
  }
  return out;
}

std::string BuildUtf8(FuzzedDataProvider& input) {
  std::string out;
  while (input.remaining_bytes() > 0) {
    char32_t cp = 0;
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0: cp = input.ConsumeIntegralInRange<char32_t>(0x01, 0x7F); break;
      case 1: cp = input.ConsumeIntegralInRange<char32_t>(0x80, 0x7FF); break;
      case 2: cp = input.ConsumeIntegralInRange<char32_t>(0x4000, 0x9FFF); break;  // CJK ideographs and their edges
      default: cp = input.ConsumeIntegralInRange<char32_t>(0x800, 0x10FFFF); break;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    AppendUtf8(out, cp);
  }
  return out;
}

std::string BuildGbk(FuzzedDataProvider& input) {
  std::string out;
  while (input.remaining_bytes() > 0) {
    if (input.ConsumeBool()) {
      out += static_cast<char>(input.ConsumeIntegralInRange(0x01, 0x7F));
    } else {
      out += static_cast<char>(input.ConsumeIntegralInRange(0x81, 0xFE));
      out += static_cast<char>(input.ConsumeIntegralInRange(0x40, 0xFE));
    }
  }
  return out;
}

void ExpectSame(const char* what, std::string_view got, std::string_view want) {
  if (got == want) return;
  fuzz::PrintEscaped("the code gives", got);
  fuzz::PrintEscaped("the reference gives", want);
  fuzz::Mismatch(what);
}

void ExpectValid(const char* what, std::string_view bytes, const char* charset) {
  if (fuzz::ConvertWhole(bytes, charset, "UTF-32LE")) return;
  fuzz::PrintEscaped("the code gives", bytes);
  fuzz::Mismatch(what);
}

// The lossless check against what it stands for: valid UTF-8 whose conversion
// reads back as the same text, every character beyond ASCII as two bytes; and
// its zero-ended form against the same check of the text before a zero byte.
void CheckLossless(std::string_view data) {
  std::optional<std::size_t> want;
  if (const auto gbk = Utf8ToGbkByCharacter(data)) {
    std::size_t characters = 0, ascii = 0;
    for (const char c : data) {
      characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      ascii += static_cast<unsigned char>(c) < 0x80;
    }
    const auto back = fuzz::ConvertWhole(*gbk, "GBK", "UTF-8");
    if (back && *back == data && gbk->size() == ascii + 2 * (characters - ascii)) want = gbk->size();
  }
  if (LosslessGbkLength(data) != want) {
    std::fprintf(stderr, "LosslessGbkLength gives %s, the round trip %s\n", LosslessGbkLength(data) ? "a length" : "nothing",
                 want ? std::to_string(*want).c_str() : "nothing");
    fuzz::Mismatch("LosslessGbkLength");
  }
  const std::string_view text = data.substr(0, data.find('\0'));
  const std::optional<LosslessLengths> toZero = LosslessGbkLengthToZero(data);
  const std::optional<std::size_t> textWant = LosslessGbkLength(text);
  if (toZero.has_value() != textWant.has_value() ||
      (toZero && (toZero->textBytes != text.size() || toZero->gbkBytes != *textWant))) {
    fuzz::Mismatch("LosslessGbkLengthToZero");
  }
}

void CheckSkip(std::string_view data, const char* from, const char* to, std::size_t skip, std::string_view whole) {
  const Bytes skipped = ConvertCharset(data, from, to, skip);
  ExpectSame("ConvertCharset with skipBytes", skipped, skip >= whole.size() ? std::string_view() : whole.substr(skip));
}

}  // namespace
}  // namespace raziriz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace raziriz;
  FuzzedDataProvider input(bytes, size);
  const auto switches = input.ConsumeIntegral<std::uint8_t>();
  const bool fromGbk = switches & 1;
  const bool built = switches & 2;
  const std::optional<std::size_t> skip =
      (switches & 4) ? std::optional<std::size_t>(input.ConsumeIntegralInRange<std::size_t>(0, 64)) : std::nullopt;
  std::string data;
  if (!built) {
    data = input.ConsumeRemainingBytesAsString();
  } else {
    data = fromGbk ? BuildGbk(input) : BuildUtf8(input);
  }
  fuzz::DescribeInput([&] { fuzz::PrintEscaped(fromGbk ? "GBK data" : "UTF-8 data", data); });

  if (!fromGbk) {
    const Bytes table = ConvertCharset(data);
    const Bytes named = ConvertCharset(data, "utf-8", "gbk");
    const Bytes throughIconv = ConvertCharset(data, "UTF8", "GBK");
    ExpectSame("ConvertCharset with the default names and with \"utf-8\", \"gbk\"", named, table);
    ExpectValid("UTF-8 to GBK through the tables gives bytes that are not GBK", table, "GBK");
    ExpectValid("UTF-8 to GBK through iconv gives bytes that are not GBK", throughIconv, "GBK");
    // Reading UTF-8 by the name "UTF-8" drops a leading byte-order mark.
    const std::string_view withoutMark =
        std::string_view(data).starts_with("\xEF\xBB\xBF") ? std::string_view(data).substr(3) : data;
    if (const auto want = Utf8ToGbkByCharacter(withoutMark)) {
      ExpectSame("UTF-8 to GBK through the tables", table, *want);
    }
    ExpectSame("UTF-8 to GBK under the names \"UTF-8\" and \"UTF8\"", table,
               ConvertCharset(withoutMark, "UTF8", "GBK"));
    // iconv's reading of malformed UTF-8 (UTF-8 to UTF-8 under another name)
    // replaces the same bytes as the tables do. A byte-order mark it keeps in
    // front is dropped by the tables' reading: one more goes in front of it.
    Bytes mended = ConvertCharset(withoutMark, "UTF8", "UTF-8");
    if (std::string_view(mended).starts_with("\xEF\xBB\xBF")) mended.insert(0, "\xEF\xBB\xBF");
    ExpectSame("malformed UTF-8 read by iconv, then written by the tables", ConvertCharset(mended), table);
    if (const auto want = Utf8ToGbkByCharacter(data)) {
      ExpectSame("UTF-8 to GBK through iconv", throughIconv, *want);
    }
    CheckLossless(data);
    if (skip) CheckSkip(data, "UTF-8", "GBK", *skip, table);
  } else {
    const Bytes table = ConvertCharset(data, "GBK", "UTF-8");
    const Bytes throughIconv = ConvertCharset(data, "GBK", "UTF8");
    ExpectValid("GBK to UTF-8 through the tables gives bytes that are not UTF-8", table, "UTF-8");
    ExpectValid("GBK to UTF-8 through iconv gives bytes that are not UTF-8", throughIconv, "UTF-8");
    if (const auto want = fuzz::ConvertWhole(data, "GBK", "UTF-8")) {
      ExpectSame("GBK to UTF-8 through the tables", table, *want);
      ExpectSame("GBK to UTF-8 through iconv", throughIconv, *want);
      ExpectSame("valid GBK to UTF-8 and back", ConvertCharset(table, "UTF-8", "GBK"), data);
    }
    if (data.size() >= 2) {
      const auto lead = static_cast<unsigned char>(data[0]);
      const auto trail = static_cast<unsigned char>(data[1]);
      char32_t want = 0;
      if (const auto one = fuzz::ConvertWhole(std::string_view(data).substr(0, 2), "GBK", "UTF-32LE");
          one && one->size() == 4 && lead >= 0x80) {
        std::memcpy(&want, one->data(), 4);
      }
      if (GbkCharacter(lead, trail) != want) {
        std::fprintf(stderr, "GbkCharacter gives U+%04X, iconv U+%04X\n", static_cast<unsigned>(GbkCharacter(lead, trail)),
                     static_cast<unsigned>(want));
        fuzz::Mismatch("GbkCharacter");
      }
    }
    if (skip) CheckSkip(data, "GBK", "UTF-8", *skip, table);
  }
  return 0;
}
