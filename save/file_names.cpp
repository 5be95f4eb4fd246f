#include "save/file_names.h"

#include <array>

#include "text/bytes.h"
#include "text/charset.h"
#include "text/text.h"

namespace raziriz {
namespace {

constexpr std::string_view kFallbackStem = "picture";

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The UTF-8 form of one GBK field with every character that some file system
// refuses or misreads replaced by "_": controls (C0, DEL and C1), path
// separators and the rest of what Windows forbids.
std::string SafeField(std::string_view gbk) {
  const std::string utf8 = Utf8FromGbk(Trim(gbk));
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      out += '_';
      ++i;
    } else if (c < 0x20 || c == 0x7F ||
               std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      out += '_';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Windows opens a device instead of a file for these names, whatever follows
// the first dot and however the letters are cased.
bool IsReservedDeviceName(std::string_view stem) {
  std::string base(stem.substr(0, stem.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = AsciiUpper(c);
  for (std::string_view name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (base == name) return true;
  }
  if (base.size() < 4 || (!base.starts_with("COM") && !base.starts_with("LPT"))) return false;
  const std::string_view digit = std::string_view(base).substr(3);
  // The digits, and the superscript ones Windows also counts as device numbers.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

void DropTrailingDotsAndBlanks(std::string& stem) {
  while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
}

// `stem` cut to at most `maxBytes` without splitting a UTF-8 character, then
// without the dots and blanks that Windows would drop from the end of a name.
void CutStem(std::string& stem, std::size_t maxBytes) {
  if (stem.size() > maxBytes) {
    std::size_t end = maxBytes;
    while (end > 0 && IsContinuationByte(stem[end])) --end;
    stem.resize(end);
  }
  DropTrailingDotsAndBlanks(stem);
  if (stem.empty()) stem = kFallbackStem;
}

std::string Joined(std::string stem, std::string_view extension) {
  if (!extension.empty()) {
    stem += '.';
    stem += extension;
  }
  return stem;
}

}  // namespace

std::string_view PictureExtension(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8\xFF")) return "jpg";
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "png";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "gif";
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
  return "bin";
}

std::string PictureFileName(std::string_view platform, std::string_view number, std::string_view title,
                            std::string_view extension) {
  std::string stem;
  for (std::string_view field : {platform, number, title}) {
    const std::string safe = SafeField(field);
    if (safe.empty()) continue;
    if (!stem.empty()) stem += '-';
    stem += safe;
  }
  // A leading dot hides the file; a leading dash turns its name into an option
  // in the shell commands a user runs on it.
  const std::size_t start = stem.find_first_not_of(".- ");
  stem.erase(0, start == std::string::npos ? stem.size() : start);
  // Checked on the stem as cut: cutting "CON", blanks and more down to the
  // limit drops the blanks and leaves "CON". The "_" may need one more cut.
  const std::size_t maxStem = kMaxFileNameBytes - extension.size() - 1;
  CutStem(stem, maxStem);
  if (IsReservedDeviceName(stem)) {
    stem.insert(0, "_");
    CutStem(stem, maxStem);
  }
  return Joined(std::move(stem), extension);
}

std::string NumberedFileName(std::string_view fileName, int n) {
  const std::size_t dot = fileName.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : fileName.substr(dot + 1);
  std::string stem(fileName.substr(0, dot));
  const std::string suffix = " (" + std::to_string(n) + ")";
  const std::size_t reserved = suffix.size() + (extension.empty() ? 0 : extension.size() + 1);
  CutStem(stem, kMaxFileNameBytes > reserved ? kMaxFileNameBytes - reserved : 0);
  return Joined(stem + suffix, extension);
}

}  // namespace raziriz
