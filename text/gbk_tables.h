#pragma once
// The GBK tables of glibc's iconv, read off it when the program is built (by
// text/generate/make_gbk_tables.cpp), so that no process spends its start-up
// asking iconv for every character. Every GBK character lies in the BMP.

#include <cstdint>

namespace raziriz::gbk_tables {

// The GBK code of each BMP character: below 0x100 a one-byte code, 0 when GBK
// lacks the character (and for 0..0x7F, which stay as they are).
extern const std::uint16_t kFromUnicode[0x10000];

// The character of each two-byte code, lead 0x81..0xFE and trail 0x40..0xFE, at
// (lead - 0x81) * 191 + (trail - 0x40); 0 when the code is not valid.
inline constexpr int kTrailCount = 191;
extern const std::uint16_t kToUnicode[126 * kTrailCount];

// The character of each one-byte code 0x80..0xFF at byte - 0x80; 0 when the
// byte is no character of its own.
extern const std::uint16_t kSingleByte[0x80];

}  // namespace raziriz::gbk_tables
