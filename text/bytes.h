#pragma once
// Byte-level facts shared by every folder: ASCII case folding, the double-byte
// lead test of GBK text and UTF-8 encoding of one code point.

#include <algorithm>
#include <string>
#include <string_view>

namespace raziriz {

// Folds A-Z to a-z and leaves every other byte as it is (bytes of GBK
// characters included).
[[nodiscard]] constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equality and prefix tests that fold ASCII letters only.
[[nodiscard]] constexpr bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}
[[nodiscard]] constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithIgnoringAsciiCase(a, b);
}

// The double-byte rule of GBK text as the text operations apply it: a byte at or
// above 0x80 begins a two-byte character, whose second byte is taken whatever it
// is. CR, LF and every other byte below 0x40 never occur as a real second byte.
[[nodiscard]] constexpr bool IsDoubleByteLead(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Appends the UTF-8 form of `cp` (at most U+10FFFF) to `out`; returns the
// position after it.
constexpr char* AppendUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}
inline void AppendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, static_cast<std::size_t>(AppendUtf8(bytes, cp) - bytes));
}

}  // namespace raziriz
