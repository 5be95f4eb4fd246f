// The safe file names of saved pictures (PictureFileName, NumberedFileName,
// PictureExtension) over fields and picture bytes taken from the input. Every
// name must be one that Linux, macOS and Windows all accept as a plain file in
// the chosen folder: valid UTF-8, not empty, at most kMaxFileNameBytes, no path
// separator, control character or character Windows forbids, no leading dot,
// dash or blank, no trailing dot or blank, not a reserved device name (whatever
// follows its first dot), and ending in the extension it was given.
//
// Input: one byte of switches and a number for NumberedFileName, then platform,
// number and title (GBK); the rest is the picture's first bytes. With the
// "alphabet" switch the fields are drawn from the bytes the rules react to.

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "save/file_names.h"
#include "text/bytes.h"

namespace raziriz {
namespace {

// The code point at `i` and its length, or 0 for a byte that begins no
// well-formed UTF-8 sequence (overlong forms and surrogates included).
std::size_t Utf8Sequence(std::string_view text, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, cp = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// What is wrong with `name` as a file name; nullptr when nothing is.
const char* Fault(std::string_view name) {
  if (name.empty()) return "empty";
  if (name.size() > kMaxFileNameBytes) return "longer than the limit";
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    const std::size_t length = Utf8Sequence(name, i, cp);
    if (length == 0) return "not valid UTF-8";
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return "a control character";
    if (cp < 0x80 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(cp)) != std::string_view::npos) {
      return "a separator or a character Windows forbids";
    }
    i += length;
  }
  if (name.front() == '.' || name.front() == '-' || name.front() == ' ') return "a leading dot, dash or blank";
  if (name.back() == '.' || name.back() == ' ') return "a trailing dot or blank";
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = AsciiUpper(c);
  for (const std::string_view reserved : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (base == reserved) return "a reserved device name";
  }
  if ((base.starts_with("COM") || base.starts_with("LPT")) && base.size() >= 4) {
    const std::string_view digit = std::string_view(base).substr(3);
    if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
        digit == "\xC2\xB3") {
      return "a reserved device name";
    }
  }
  return nullptr;
}

void Check(const char* what, const std::string& name, std::string_view ending) {
  const char* fault = Fault(name);
  if (fault == nullptr && !name.ends_with(ending)) fault = "not ending in its extension";
  if (fault == nullptr) return;
  fuzz::PrintEscaped(what, name);
  std::fprintf(stderr, "the name is %s\n", fault);
  fuzz::Mismatch("an unsafe file name");
}

std::string_view WantedExtension(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8\xFF")) return "jpg";
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "png";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "gif";
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
  return "bin";
}

std::string MapToAlphabet(std::string text) {
  static constexpr char kSymbols[32] = {'.', '-', ' ', '/', '\\', ':', '*', 'C', 'O', 'N', 'c', 'o', 'm', '1',
                                        'L', 'P', 'T', '$', '\x01', '\x7F', '\xA1', '\xA1', '\xB0', '\xA1', '\xA8',
                                        '\xA2', '\x81', '\x80', 'a', 'u', 'x', '\xFF'};
  for (char& c : text) c = kSymbols[static_cast<unsigned char>(c) & 31];
  return text;
}

}  // namespace
}  // namespace raziriz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace raziriz;
  FuzzedDataProvider input(data, size);
  const auto switches = input.ConsumeIntegral<std::uint8_t>();
  const int n = (switches & 2) ? input.ConsumeIntegral<int>() : input.ConsumeIntegralInRange(2, 20);
  std::string platform = input.ConsumeRandomLengthString(64);
  std::string number = input.ConsumeRandomLengthString(16);
  std::string title = input.ConsumeRandomLengthString(400);
  const std::string picture = input.ConsumeRemainingBytesAsString();
  if (switches & 1) {
    platform = MapToAlphabet(std::move(platform));
    number = MapToAlphabet(std::move(number));
    title = MapToAlphabet(std::move(title));
  }
  fuzz::DescribeInput([&] {
    fuzz::PrintEscaped("platform", platform);
    fuzz::PrintEscaped("number", number);
    fuzz::PrintEscaped("title", title);
    std::fprintf(stderr, "n %d\n", n);
  });

  const std::string_view extension = PictureExtension(picture);
  if (extension != WantedExtension(picture)) fuzz::Mismatch("PictureExtension");
  const std::string name = PictureFileName(platform, number, title, extension);
  Check("PictureFileName", name, "." + std::string(extension));
  const std::string numbered = NumberedFileName(name, n);
  Check("NumberedFileName", numbered, " (" + std::to_string(n) + ")." + std::string(extension));
  return 0;
}
