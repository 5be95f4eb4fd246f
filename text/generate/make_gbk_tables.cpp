// Writes the C++ source of the GBK tables declared in text/gbk_tables.h, read off
// this system's iconv: make_gbk_tables OUTPUT.cpp. Run by the build; fails
// (exit code 1, a message on stderr) when iconv lacks GBK or the file cannot be
// written, rather than leave the program with empty tables.

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct IconvCloser {
  void operator()(iconv_t cd) const { iconv_close(cd); }
};
using Iconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

Iconv Open(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return Iconv{};
  return Iconv{cd};
}

// The whole of `in` converted by `cd` from a fresh state; empty when iconv
// refuses any of it or leaves some of it unconverted.
std::string Convert(iconv_t cd, const char* in, std::size_t size) {
  char out[8];
  char* inPtr = const_cast<char*>(in);
  char* outPtr = out;
  std::size_t inLeft = size, outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return {};
  return std::string(out, sizeof out - outLeft);
}

// The character that `size` GBK bytes decode to: 0 when they are not exactly
// one character, -1 when it lies beyond the BMP.
long Decode(iconv_t fromGbk, const char* bytes, std::size_t size) {
  const std::string utf32 = Convert(fromGbk, bytes, size);
  if (utf32.size() != 4) return 0;
  std::uint32_t cp = 0;
  for (int k = 3; k >= 0; --k) cp = cp << 8 | static_cast<unsigned char>(utf32[k]);
  return cp < 0x10000 ? static_cast<long>(cp) : -1;
}

template <typename Value>
void WriteArray(std::ofstream& out, const char* type, const char* name, const std::vector<Value>& values) {
  out << "const " << type << " " << name << "[" << values.size() << "] = {\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%#llx,", static_cast<unsigned long long>(values[i]));
    out << number << ((i % 16 == 15 || i + 1 == values.size()) ? "\n" : "");
  }
  out << "};\n\n";
}

// A BMP character at or above 0x80 as its two or three UTF-8 bytes in the low
// bytes, first byte lowest, and their count in the top byte.
std::uint32_t Utf8Entry(std::uint32_t cp) {
  if (cp < 0x800) return (2u << 24) | ((0x80 | (cp & 0x3F)) << 8) | (0xC0 | (cp >> 6));
  return (3u << 24) | ((0x80 | (cp & 0x3F)) << 16) | ((0x80 | ((cp >> 6) & 0x3F)) << 8) | (0xE0 | (cp >> 12));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_gbk_tables OUTPUT.cpp\n");
    return 1;
  }
  const Iconv toGbk = Open("GBK", "UTF-32LE");
  const Iconv fromGbk = Open("UTF-32LE", "GBK");
  if (!toGbk || !fromGbk) {
    std::fprintf(stderr, "make_gbk_tables: iconv cannot convert between GBK and UTF-32LE\n");
    return 1;
  }

  std::vector<std::uint16_t> fromUnicode(0x10000);
  for (std::uint32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>(cp >> 8), 0, 0};
    const std::string code = Convert(toGbk.get(), in, sizeof in);
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(code[k]); };
    if (code.size() == 1) fromUnicode[cp] = byte(0);
    if (code.size() == 2) fromUnicode[cp] = static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
  }

  std::vector<std::uint16_t> toUnicode(126 * 191);
  std::vector<std::uint16_t> singleByte(0x80);
  bool beyondBmp = false;
  const auto keep = [&](std::uint16_t& slot, long cp) {
    if (cp < 0) beyondBmp = true;
    slot = cp > 0 ? static_cast<std::uint16_t>(cp) : 0;
  };
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      keep(toUnicode[(lead - 0x81) * 191 + (trail - 0x40)], Decode(fromGbk.get(), bytes, 2));
    }
  }
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    const char one = static_cast<char>(byte);
    keep(singleByte[byte - 0x80], Decode(fromGbk.get(), &one, 1));
  }
  if (beyondBmp) {
    std::fprintf(stderr, "make_gbk_tables: iconv decodes a GBK code beyond the BMP; the tables cannot hold it\n");
    return 1;
  }

  // The set the lossless check tests: characters whose code is two bytes that
  // read back as the character itself.
  std::vector<std::uint64_t> lossless(0x10000 / 64);
  for (std::uint32_t cp = 0x80; cp < 0x10000; ++cp) {
    const std::uint16_t code = fromUnicode[cp];
    const unsigned lead = code >> 8, trail = code & 0xFF;
    if (code < 0x100 || lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE) continue;
    if (toUnicode[(lead - 0x81) * 191 + (trail - 0x40)] == cp) lossless[cp / 64] |= std::uint64_t{1} << (cp % 64);
  }
  // The UTF-8 entry of each lead 0x80..0xFF and trail byte, as the regex matcher
  // reads GBK text: a code GBK leaves unassigned reads as U+FFFD; 0 where the
  // trail cannot follow a lead (the lead then stands alone).
  std::vector<std::uint32_t> utf8Entries(128 * 256);
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::uint32_t cp = toUnicode[(lead - 0x81) * 191 + (trail - 0x40)];
      utf8Entries[(lead - 0x80) * 256 + trail] = Utf8Entry(cp >= 0x80 ? cp : 0xFFFD);
    }
  }

  // Written beside the output and renamed over it, so that a failed run leaves
  // no half-written source behind.
  const std::string target = argv[1];
  const std::string partial = target + ".partial";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  out << "// Generated by make_gbk_tables from this system's iconv; do not edit.\n"
         "#include \"text/gbk_tables.h\"\n\n"
         "namespace raziriz::gbk_tables {\n\n";
  WriteArray(out, "std::uint16_t", "kFromUnicode", fromUnicode);
  WriteArray(out, "std::uint16_t", "kToUnicode", toUnicode);
  WriteArray(out, "std::uint16_t", "kSingleByte", singleByte);
  WriteArray(out, "std::uint64_t", "kLossless", lossless);
  WriteArray(out, "std::uint32_t", "kUtf8Entries", utf8Entries);
  out << "}  // namespace raziriz::gbk_tables\n";
  out.close();
  if (!out || std::rename(partial.c_str(), target.c_str()) != 0) {
    std::remove(partial.c_str());
    std::fprintf(stderr, "make_gbk_tables: cannot write %s\n", target.c_str());
    return 1;
  }
  return 0;
}
