// ConvertCharset with both charset names and the bytes taken from the input, as
// when a page declares its own charset: it must never crash or read outside its
// buffers, and on input that plain iconv converts (through Unicode) without a
// single error it must give exactly iconv's bytes (for plain charset names;
// names with iconv's "//" suffixes only have to survive).
//
// Input: one byte of switches, two names (each picked from a list of the names
// pages declare, or taken raw from the input), an optional skip count; the rest
// is the data. With the "cut" switch the data loses its last byte, so that it
// often ends inside a character.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/plain_iconv.h"
#include "text/bytes.h"
#include "text/charset.h"

namespace raziriz {
namespace {

constexpr const char* kNames[] = {
    "",          "UTF-8",      "utf-8",       "UTF8",        "utf8",         "GBK",        "gbk",
    "GB2312",    "gb2312",     "EUC-CN",      "GB18030",     "CP936",        "BIG5",       "BIG5-HKSCS",
    "CP950",     "SHIFT_JIS",  "EUC-JP",      "EUC-KR",      "ISO-2022-JP",  "ISO-2022-KR", "UTF-16",
    "UTF-16LE",  "UTF-16BE",   "UTF-32",      "UTF-7",       "UCS-2",        "ISO-8859-1", "WINDOWS-1252",
    "KOI8-R",    "ASCII",      "UTF-8//IGNORE", "GBK//TRANSLIT", "GB2312//IGNORE", "//",    "UTF-8//",
};

std::string TakeName(FuzzedDataProvider& input) {
  if (input.ConsumeIntegralInRange(0, 7) == 0) return input.ConsumeRandomLengthString(24);
  return input.PickValueInArray(kNames);
}

bool IsNameOfCharset(std::string_view name) {
  return name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.:+()") ==
         std::string_view::npos;
}

bool IsUtf8Name(std::string_view name) { return EqualsIgnoringAsciiCase(name, "utf-8"); }

}  // namespace
}  // namespace raziriz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace raziriz;
  FuzzedDataProvider input(bytes, size);
  const auto switches = input.ConsumeIntegral<std::uint8_t>();
  const std::string from = TakeName(input);
  const std::string to = TakeName(input);
  const std::optional<std::size_t> skip =
      (switches & 1) ? std::optional<std::size_t>(input.ConsumeIntegralInRange<std::size_t>(0, 16)) : std::nullopt;
  std::string data = input.ConsumeRemainingBytesAsString();
  if ((switches & 2) && !data.empty()) data.pop_back();
  fuzz::DescribeInput([&] {
    fuzz::PrintEscaped("from", from);
    fuzz::PrintEscaped("to", to);
    fuzz::PrintEscaped("data", data);
  });

  const Bytes got = ConvertCharset(data, from, to, skip);

  // Plain names only: a name with a "//" suffix is not a charset a page can have.
  if (from.find('/') != std::string::npos || to.find('/') != std::string::npos) return 0;
  // Charset names are written in letters, digits and -_.:+(); glibc would take
  // other bytes out of a name and open what is left (the locale's charset for a
  // name of none), so the code takes such a name as unknown: nothing comes out.
  if (!IsNameOfCharset(from) || !IsNameOfCharset(to)) {
    if (!got.empty()) {
      fuzz::PrintEscaped("the code gives", got);
      fuzz::Mismatch("ConvertCharset with a name that is not a charset name");
    }
    return 0;
  }
  const std::string fromName = from.empty() ? "UTF-8" : from;
  const std::string toName = to.empty() ? "GBK" : to;
  std::string_view source = data;
  // Reading UTF-8 by the name "UTF-8" drops a leading byte-order mark.
  if (IsUtf8Name(fromName) && source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
  // Through Unicode, as iconv converts most pairs: glibc's own module from
  // GB2312 to GBK copies a lead byte and whatever follows it without checking
  // them (D0 00 comes out as D0 00), which no decoder of GB2312 accepts.
  const auto units = fuzz::ConvertWhole(source, fromName, "UTF-32LE");
  if (!units) return 0;
  // glibc drops the tag characters (U+E0000 to U+E007F) where a charset lacks
  // them; the program writes "?" for them in GBK.
  for (std::size_t i = 0; i + 4 <= units->size(); i += 4) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>((*units)[i + k]); };
    if (byte(3) == 0 && byte(2) == 0x0E && byte(1) == 0 && byte(0) < 0x80) return 0;
  }
  auto want = fuzz::ConvertWhole(*units, "UTF-32LE", toName);
  if (!want) return 0;
  if (skip) *want = *skip >= want->size() ? std::string() : want->substr(*skip);
  if (got != *want) {
    fuzz::PrintEscaped("the code gives", got);
    fuzz::PrintEscaped("plain iconv gives", *want);
    fuzz::Mismatch("ConvertCharset of input that iconv converts without error");
  }
  return 0;
}
