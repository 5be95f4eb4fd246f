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

// One bit per BMP character (bit cp % 64 of word cp / 64): set when its GBK code
// is two bytes that decode to the character itself.
extern const std::uint64_t kLossless[0x10000 / 64];

// The UTF-8 form of each GBK character, at (lead - 0x80) * 256 + trail: its two
// or three bytes in the low bytes (first byte lowest) and their count in the top
// byte. A code GBK leaves unassigned reads as U+FFFD; 0 where the trail byte
// cannot follow the lead.
extern const std::uint32_t kUtf8Entries[128 * 256];

}  // namespace raziriz::gbk_tables
