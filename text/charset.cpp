#include "text/charset.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "text/bytes.h"
#include "text/gbk_tables.h"
#include "text/large_buffer.h"

namespace raziriz {
namespace {

struct IconvCloser {
  void operator()(iconv_t cd) const { iconv_close(cd); }
};
// iconv_t is a pointer type; (iconv_t)-1 marks failure and is never owned.
using Iconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

Iconv Open(const std::string& to, const std::string& from) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return Iconv{};
  return Iconv{cd};
}

bool IsUtf8Name(std::string_view name) { return EqualsIgnoringAsciiCase(name, "utf-8"); }
bool IsGbkName(std::string_view name) { return EqualsIgnoringAsciiCase(name, "gbk"); }

// A charset name as pages and callers write it: letters, digits and -_.:+(),
// with at most glibc's own form "ISO-10646/UTF8/" of two slashes and nothing
// after the second. glibc reads text after a second slash, or after a comma, as
// conversion options ("UTF-8//IGNORE", "GBK//TRANSLIT") that change how bad
// bytes are treated, so such a name is not taken.
bool IsPlainCharsetName(std::string_view name) {
  int slashes = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '/') {
      if (i == 0 || ++slashes > 2 || (slashes == 2 && i + 1 != name.size())) return false;
      continue;
    }
    const bool letterOrDigit = (c >= '0' && c <= '9') || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z');
    if (!letterOrDigit && std::string_view("-_.:+()").find(c) == std::string_view::npos) return false;
  }
  return !name.empty();
}

// Length of the well-formed UTF-8 sequence at `i` and its character; 0 when the
// bytes there are not one, -1 when they are the valid start of a sequence cut off
// by the end of the input. Kept inline: it is the inner step of the table path.
[[gnu::always_inline]] inline int DecodeUtf8(std::string_view in, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  const unsigned char c = byte(i);
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    cp = c & 0x0F;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    cp = c & 0x07;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int k = 1; k < length; ++k) {
    if (i + k >= in.size()) return -1;
    const unsigned char b = byte(i + k);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return length;
}

// Converts all of `in`, growing `out`. A byte sequence that is invalid in the
// source charset, or a character the target cannot hold, becomes `replacement`
// and conversion goes on after it. `utf8Source`: malformed input is replaced by
// the UTF-8 rule stated with ConvertCharset, as the table path does.
void ConvertAll(iconv_t cd, iconv_t probe, bool utf8Source, std::string_view in, const std::string& replacement,
                std::string& out) {
  // iconv is fed in slices: on an error glibc redoes the work of the whole call up
  // to the bad byte, so one call over a page with many bad bytes turns quadratic.
  constexpr std::size_t kSlice = 1024;
  const char* at = in.data();  // the next byte to convert
  const char* const end = in.data() + in.size();
  std::size_t used = out.size();
  out.resize(used + in.size() + in.size() / 2 + 16);
  while (at < end) {
    const std::size_t slice = std::min<std::size_t>(static_cast<std::size_t>(end - at), kSlice);
    char* inPtr = const_cast<char*>(at);
    std::size_t sliceLeft = slice;
    char* outPtr = out.data() + used;
    std::size_t outLeft = out.size() - used;
    const std::size_t rc = iconv(cd, &inPtr, &sliceLeft, &outPtr, &outLeft);
    const int error = errno;
    const bool progressed = inPtr > at;
    at = inPtr;
    used = out.size() - outLeft;
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (error == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    const std::size_t left = static_cast<std::size_t>(end - at);
    const bool endOfData = left == sliceLeft;
    // A character cut by the end of a slice is completed by the next one.
    if (error == EINVAL && !endOfData && progressed) continue;
    // EILSEQ, or EINVAL: find out whether the source holds a whole character here
    // that the target lacks (skip it), bytes that are not valid (skip one) or a
    // character cut off by the end of the data (skip the rest). A converter that
    // took the cut-off bytes in already leaves nothing to skip.
    std::size_t skip = std::min<std::size_t>(1, left);
    if (error == EINVAL && endOfData) {
      char32_t cp = 0;
      // glibc reports any UTF-8 lead byte near the end as cut off, even when the
      // bytes after it could never complete it (E0 80, FA BE).
      const bool startsNothing = utf8Source && left > 0 && DecodeUtf8(std::string_view(at, left), 0, cp) == 0;
      if (!startsNothing) skip = left;
    } else if (probe != nullptr && error == EILSEQ) {
      iconv(probe, nullptr, nullptr, nullptr, nullptr);
      char* probeIn = const_cast<char*>(at);
      std::size_t probeLeft = std::min<std::size_t>(left, 8);  // one character is never longer
      char32_t one[2];
      char* probeOut = reinterpret_cast<char*>(one);
      std::size_t probeOutLeft = sizeof(char32_t);  // room for exactly one character
      iconv(probe, &probeIn, &probeLeft, &probeOut, &probeOutLeft);
      const auto taken = static_cast<std::size_t>(probeIn - at);
      if (probeOutLeft == 0 && taken > 0 && taken <= left) skip = taken;
    }
    if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
    out.replace(used, replacement.size(), replacement);
    used += replacement.size();
    at += skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state of stateful target charsets.
  char* outPtr = out.data() + used;
  std::size_t outLeft = out.size() - used;
  if (outLeft < 16) {
    out.resize(out.size() + 16);
    outPtr = out.data() + used;
    outLeft = out.size() - used;
  }
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  used = out.size() - outLeft;
  out.resize(used);
}

// Whether `probe` (a decoder from the source charset) reads the source as UTF-8,
// whatever the charset's name ("utf8", "ISO-10646/UTF8/").
bool DecodesAsUtf8(iconv_t probe) {
  char sample[] = "\xE4\xB8\xAD\xC3\xA9";  // U+4E2D U+00E9
  char32_t decoded[2] = {};
  char* in = sample;
  std::size_t inLeft = sizeof sample - 1;
  char* out = reinterpret_cast<char*>(decoded);
  std::size_t outLeft = sizeof decoded;
  iconv(probe, nullptr, nullptr, nullptr, nullptr);
  const bool whole = iconv(probe, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  iconv(probe, nullptr, nullptr, nullptr, nullptr);
  return whole && outLeft == 0 && decoded[0] == 0x4E2D && decoded[1] == 0xE9;
}

Bytes Utf8ToGbkFast(std::string_view in);

bool ConvertWithIconv(std::string_view data, const std::string& from, const std::string& to, Bytes& out) {
  Iconv probe = Open("UTF-32LE", from);
  const bool utf8Source = probe && DecodesAsUtf8(probe.get());
  // glibc's converters drop the Unicode tag characters (U+E0000 to U+E007F)
  // without a word where GBK lacks them; the tables write "?" for each, as for
  // any other character GBK lacks. UTF-8 under any name is read by them.
  if (utf8Source && IsGbkName(to)) {
    out = Utf8ToGbkFast(data);
    return true;
  }
  if (!utf8Source && !IsUtf8Name(to)) {
    // glibc converts some pairs of charsets with a module of its own instead of
    // through Unicode, and the one from GB2312 to GBK mishandles the end of its
    // input (it holds back the last character, and takes in a cut one and loses
    // it). Decoding to UTF-8 first keeps to the well-trodden modules; GBK is then
    // written by the tables.
    Bytes utf8;
    if (!ConvertWithIconv(data, from, "UTF-8", utf8)) return false;
    if (IsGbkName(to)) {
      out = Utf8ToGbkFast(utf8);
      return true;
    }
    return ConvertWithIconv(utf8, "UTF-8", to, out);
  }
  Iconv cd = Open(to, from);
  if (!cd) return false;
  std::string replacement;
  if (Iconv ascii = Open(to, "ASCII")) ConvertAll(ascii.get(), nullptr, false, "?", "", replacement);
  if (replacement.empty()) replacement.push_back('?');
  ConvertAll(cd.get(), probe.get(), utf8Source, data, replacement, out);
  return true;
}

// UTF-8 <-> GBK is the conversion every page and every edge goes through, so it
// has a table-driven path: ASCII runs are copied as they are, other characters
// looked up. The tables were read off iconv when the program was built, so the
// characters are those of the iconv path; malformed input is replaced by the
// rule stated with ConvertCharset, which ConvertAll applies on the iconv path for
// any spelling of UTF-8.
namespace gbk {

// GBK code of a BMP character: below 0x100 a one-byte code, 0 when GBK lacks it.
inline std::uint16_t FromUnicode(char32_t cp) { return gbk_tables::kFromUnicode[cp]; }

// The character of a two-byte code, 0 when the code is not valid.
inline char32_t ToUnicode(unsigned char lead, unsigned char trail) {
  if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE) return 0;
  return gbk_tables::kToUnicode[(lead - 0x81) * gbk_tables::kTrailCount + (trail - 0x40)];
}

// The character of a one-byte code at or above 0x80, 0 when not valid.
inline char32_t SingleByte(unsigned char byte) { return gbk_tables::kSingleByte[byte - 0x80]; }

}  // namespace gbk

std::size_t AsciiRun(std::string_view in, std::size_t i) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t size = in.size();
  std::size_t j = i;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the mask of their high bits says where the run ends.
  while (size - j >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j));
    if (const int high = _mm_movemask_epi8(block)) return j + static_cast<std::size_t>(__builtin_ctz(high)) - i;
    j += 16;
  }
#else
  // Eight bytes at a time while none has its high bit set.
  while (size - j >= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + j, 8);
    if (word & 0x8080808080808080ULL) break;
    j += 8;
  }
#endif
  while (j < size && bytes[j] < 0x80) ++j;
  return j - i;
}

// Copies the ASCII run at `i` (the same bytes in UTF-8 and GBK) and moves both
// positions past it; false when the byte at `i` is not ASCII.
bool CopyAsciiRun(std::string_view in, std::size_t& i, char*& o) {
  const std::size_t run = AsciiRun(in, i);
  if (run == 0) return false;
  // The output may be the input itself, behind it or at the same place.
  if (o != in.data() + i) std::memmove(o, in.data() + i, run);
  o += run;
  i += run;
  return true;
}

// Writes the GBK form of `in` at `out` and returns its length, at most
// in.size(): every step writes no more bytes than it has read, so `out` may be
// in.data() itself and the conversion runs in place.
std::size_t Utf8ToGbkInto(std::string_view in, char* const out) {
  char* o = out;
  for (std::size_t i = 0; i < in.size();) {
    if (CopyAsciiRun(in, i, o)) continue;
    char32_t cp = 0;
    const int length = DecodeUtf8(in, i, cp);
    if (length < 0) {  // a character cut off at the end
      *o++ = '?';
      break;
    }
    if (length == 0) {
      *o++ = '?';
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(length);
    const std::uint16_t code = cp < 0x10000 ? gbk::FromUnicode(cp) : 0;
    if (code == 0) {
      *o++ = '?';
    } else if (code < 0x100) {
      *o++ = static_cast<char>(code);
    } else {
      *o++ = static_cast<char>(code >> 8);
      *o++ = static_cast<char>(code & 0xFF);
    }
  }
  return static_cast<std::size_t>(o - out);
}

Bytes Utf8ToGbkFast(std::string_view in) {
  // GBK never needs more bytes than UTF-8 for the same text, so one allocation does.
  Bytes out = BytesWithRoom(in.size());
  out.resize(in.size());
  out.resize(Utf8ToGbkInto(in, out.data()));
  return out;
}

std::string GbkToUtf8Fast(std::string_view in) {
  // A GBK character of one or two bytes becomes at most three bytes of UTF-8.
  std::string out = BytesWithRoom(in.size() * 3);
  out.resize(in.size() * 3);
  char* o = out.data();
  for (std::size_t i = 0; i < in.size();) {
    if (CopyAsciiRun(in, i, o)) continue;
    const auto lead = static_cast<unsigned char>(in[i]);
    if (const char32_t single = gbk::SingleByte(lead)) {
      o = AppendUtf8(o, single);
      ++i;
      continue;
    }
    if (i + 1 >= in.size()) {  // a lead byte cut off at the end
      *o++ = '?';
      break;
    }
    const char32_t cp = gbk::ToUnicode(lead, static_cast<unsigned char>(in[i + 1]));
    if (cp == 0) {
      *o++ = '?';
      ++i;
      continue;
    }
    o = AppendUtf8(o, cp);
    i += 2;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace

Bytes ConvertCharset(std::string_view data, std::string_view fromCharset, std::string_view toCharset,
                     std::optional<std::size_t> skipBytes) {
  const std::string from = fromCharset.empty() ? std::string("UTF-8") : std::string(fromCharset);
  const std::string to = toCharset.empty() ? std::string("GBK") : std::string(toCharset);
  if (!IsPlainCharsetName(from) || !IsPlainCharsetName(to)) return {};
  // Reading text in UTF-8 drops a leading byte-order mark, as text readers do.
  if (IsUtf8Name(from) && data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);

  Bytes out;
  if (IsUtf8Name(from) && IsGbkName(to)) {
    out = Utf8ToGbkFast(data);
  } else if (IsGbkName(from) && IsUtf8Name(to)) {
    out = GbkToUtf8Fast(data);
  } else if (!ConvertWithIconv(data, from, to, out)) {
    return {};
  }
  if (skipBytes) {
    if (*skipBytes >= out.size()) return {};
    out.erase(0, *skipBytes);
  }
  return out;
}

namespace {

// The characters with a two-byte GBK code that reads back as the character
// itself: one bit each, made with the tables when the program is built. 8 KB, so
// that the check over a page stays in the first-level cache where the
// conversion tables would not.
class LosslessCharacters {
 public:
  LosslessCharacters() {
    // The range starts and ends on whole words of the set.
    static_assert(kIdeographsFirst % 64 == 0 && (kIdeographsLast + 1) % 64 == 0);
    for (char32_t word = kIdeographsFirst / 64; word <= kIdeographsLast / 64; ++word) {
      wholeIdeographRange_ = wholeIdeographRange_ && gbk_tables::kLossless[word] == ~std::uint64_t{0};
    }
  }
  [[nodiscard]] static bool Has(char32_t cp) { return (gbk_tables::kLossless[cp / 64] >> (cp % 64)) & 1; }

  // Whether the character starting at in[i] (of `size` bytes) is a two- or
  // three-byte sequence of a character in the set. Only two- and three-byte
  // sequences can hold a BMP character; the set holds neither surrogates nor
  // anything below 0x80, and the lower bound on three-byte forms refuses
  // overlong ones. `bytes` tells how long it is.
  [[nodiscard]] bool HasCharacterAt(const unsigned char* in, std::size_t i, std::size_t size, int& bytes) const {
    const unsigned char c = in[i];
    char32_t cp = 0;
    if (c >= 0xE0 && c <= 0xEF && size - i >= 3 && (in[i + 1] & 0xC0) == 0x80 && (in[i + 2] & 0xC0) == 0x80) {
      cp = (char32_t{c & 0x0Fu} << 12) | (char32_t{in[i + 1] & 0x3Fu} << 6) | (in[i + 2] & 0x3Fu);
      if (cp < 0x800) return false;
      bytes = 3;
    } else if (c >= 0xC2 && c <= 0xDF && size - i >= 2 && (in[i + 1] & 0xC0) == 0x80) {
      cp = (char32_t{c & 0x1Fu} << 6) | (in[i + 1] & 0x3Fu);
      bytes = 2;
    } else {
      return false;  // malformed, cut off at the end, or beyond the BMP
    }
    return Has(cp);
  }

  // Whether every character from U+4E00 to U+9F7F is in the set: the bulk of
  // the CJK ideographs, whose three-byte forms run from E4 B8 80 to E9 BD BF. The
  // block check takes those without looking each one up.
  [[nodiscard]] bool HasWholeIdeographRange() const { return wholeIdeographRange_; }

 private:
  static constexpr char32_t kIdeographsFirst = 0x4E00;
  static constexpr char32_t kIdeographsLast = 0x9F7F;
  bool wholeIdeographRange_ = true;
};

// One byte at a time: the check for machines without SSE2, and for text where
// the block check cannot take the ideographs whole.
[[maybe_unused]] std::optional<std::size_t> LosslessGbkLengthByCharacter(std::string_view utf8, const LosslessCharacters& lossless) {
  const auto* const in = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  // Every ASCII byte and every two-byte sequence keeps its length in GBK; a
  // three-byte sequence loses one byte.
  std::size_t threeByteCharacters = 0;
  std::size_t i = 0;
  while ((i += AsciiRun(utf8, i)) < size) {
    // A run of non-ASCII characters, read without going back to the ASCII scan
    // after each.
    do {
      int bytes = 0;
      if (!lossless.HasCharacterAt(in, i, size, bytes)) return std::nullopt;
      i += static_cast<std::size_t>(bytes);
      threeByteCharacters += bytes == 3;
    } while (i < size && in[i] >= 0x80);
  }
  return size - threeByteCharacters;
}

const LosslessCharacters& Lossless() {
  static const LosslessCharacters lossless;
  return lossless;
}

#if defined(__SSE2__)
// Counts the leads of three-byte sequences (a LeadCounter below) from each
// block's mask of them. Inlined into a check built for a processor with a
// population-count instruction, it takes that instruction.
class MaskLeadCounter {
 public:
  template <typename Block>
  void Add(const Block&, std::uint64_t mask) {
    total_ += static_cast<std::size_t>(std::popcount(mask));
  }
  std::size_t Take() { return std::exchange(total_, 0); }

 private:
  std::size_t total_ = 0;
};

namespace sse2 {

using Vec = __m128i;
constexpr std::size_t kWidth = 16;
inline Vec Load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline Vec Splat(unsigned char byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
inline Vec Zero() { return _mm_setzero_si128(); }
inline Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
inline Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
inline Vec Equal(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
inline Vec Greater(Vec a, Vec b) { return _mm_cmpgt_epi8(a, b); }
inline Vec Less(Vec a, Vec b) { return _mm_cmplt_epi8(a, b); }
inline Vec Min(Vec a, Vec b) { return _mm_min_epu8(a, b); }
inline std::uint64_t Mask(Vec v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
// Plain x86-64 has no population-count instruction: the leads' lanes are
// summed as bytes (each match subtracts -1) and added up before any lane can
// overflow.
class LeadCounter {
 public:
  void Add(Vec block, std::uint64_t) {
    sums_ = _mm_sub_epi8(sums_, Equal(And(block, Splat(0xF0)), Splat(0xE0)));
    if (++blocks_ == 255) total_ += Flush();
  }
  std::size_t Take() {
    const std::size_t taken = total_ + Flush();
    total_ = 0;
    return taken;
  }

 private:
  std::size_t Flush() {
    const __m128i wide = _mm_sad_epu8(sums_, _mm_setzero_si128());
    sums_ = _mm_setzero_si128();
    blocks_ = 0;
    return static_cast<std::size_t>(_mm_cvtsi128_si32(wide)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(wide, 8)));
  }
  __m128i sums_ = _mm_setzero_si128();
  int blocks_ = 0;
  std::size_t total_ = 0;
};

#include "text/lossless_blocks.inc"
#include "text/lossless_classify.inc"

}  // namespace sse2

// The same check 32 bytes at a time, for processors with AVX2 (chosen when the
// program runs).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif
namespace avx2 {

using Vec = __m256i;
constexpr std::size_t kWidth = 32;
inline Vec Load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline Vec Splat(unsigned char byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
inline Vec Zero() { return _mm256_setzero_si256(); }
inline Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
inline Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
inline Vec Equal(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
inline Vec Greater(Vec a, Vec b) { return _mm256_cmpgt_epi8(a, b); }
inline Vec Less(Vec a, Vec b) { return _mm256_cmpgt_epi8(b, a); }
inline Vec Min(Vec a, Vec b) { return _mm256_min_epu8(a, b); }
inline std::uint64_t Mask(Vec v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
using LeadCounter = MaskLeadCounter;

#include "text/lossless_blocks.inc"
#include "text/lossless_classify.inc"

// The entry point the dispatch calls: the whole check in this target.
void Scan(LosslessScanState& state, std::string_view bytes, bool last) { ScanBlocks(state, bytes, last); }

}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The same check 64 bytes at a time, for processors with AVX-512BW, whose
// comparisons give bit masks: the classes come straight from masked compares.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,popcnt")
#endif
namespace avx512 {

using Vec = __m512i;
constexpr std::size_t kWidth = 64;
inline Vec Load(const unsigned char* p) { return _mm512_loadu_si512(p); }
inline Vec Splat(unsigned char byte) { return _mm512_set1_epi8(static_cast<char>(byte)); }
inline Vec Zero() { return _mm512_setzero_si512(); }
inline Vec Or(Vec a, Vec b) { return _mm512_or_si512(a, b); }
inline Vec Min(Vec a, Vec b) { return _mm512_min_epu8(a, b); }
inline Vec Equal(Vec a, Vec b) { return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b)); }
inline std::uint64_t Mask(Vec v) { return _mm512_movepi8_mask(v); }
using LeadCounter = MaskLeadCounter;

#include "text/lossless_blocks.inc"

// Each class is a compare of unsigned bytes, masked by the bytes it can be among.
[[gnu::always_inline]] inline BlockClasses Classify(Vec block, Vec next, std::uint64_t nonAscii, bool ideographRange) {
  BlockClasses classes;
  classes.continuations = _mm512_mask_cmplt_epu8_mask(nonAscii, block, Splat(0xC0));
  const std::uint64_t leads = nonAscii & ~classes.continuations;
  classes.leadsOfTwo = _mm512_mask_cmplt_epu8_mask(leads, block, Splat(0xE0));
  classes.leadsOfThree = _mm512_mask_cmplt_epu8_mask(leads & ~classes.leadsOfTwo, block, Splat(0xF0));
  if (ideographRange) {
    // E5 to E8 whole; E4 from a second byte B8, E9 up to a second byte BD.
    const std::uint64_t middle =
        _mm512_mask_cmplt_epu8_mask(classes.leadsOfThree, _mm512_sub_epi8(block, Splat(0xE5)), Splat(4));
    const std::uint64_t first = _mm512_mask_cmpge_epu8_mask(
        _mm512_mask_cmpeq_epi8_mask(classes.leadsOfThree, block, Splat(0xE4)), next, Splat(0xB8));
    const std::uint64_t last = _mm512_mask_cmple_epu8_mask(
        _mm512_mask_cmpeq_epi8_mask(classes.leadsOfThree, block, Splat(0xE9)), next, Splat(0xBD));
    classes.ideographs = middle | first | last;
  }
  return classes;
}

void Scan(LosslessScanState& state, std::string_view bytes, bool last) { ScanBlocks(state, bytes, last); }

}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The widest check this processor runs. RAZIRIZ_NO_AVX512 or RAZIRIZ_NO_AVX2
// set to anything but empty keeps a narrower one, so that tests and
// measurements can run each.
enum class ScanWidth { Sse2, Avx2, Avx512 };

bool Unset(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0';
}

// What the processor offers and the system saves across task switches, read
// with two CPUID leaves. libgcc's __builtin_cpu_supports would read a dozen at
// every start of the program, each a costly exit under a hypervisor.
ScanWidth ProcessorScanWidth() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return ScanWidth::Sse2;
  const bool osSavesState = (ecx & bit_OSXSAVE) != 0;
  const bool popcnt = (ecx & bit_POPCNT) != 0;
  if (!osSavesState || !popcnt || (ecx & bit_AVX) == 0) return ScanWidth::Sse2;
  unsigned xcrLow = 0;
  unsigned xcrHigh = 0;
  __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
  constexpr unsigned kAvxState = 0x6;       // SSE and AVX registers
  constexpr unsigned kAvx512State = 0xE6;   // and the opmask and upper ZMM registers
  if ((xcrLow & kAvxState) != kAvxState) return ScanWidth::Sse2;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ebx & bit_AVX2) == 0) return ScanWidth::Sse2;
  const bool avx512 = (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512BW) != 0;
  return avx512 && (xcrLow & kAvx512State) == kAvx512State ? ScanWidth::Avx512 : ScanWidth::Avx2;
}

ScanWidth WidestScan() {
  static const ScanWidth width = [] {
    const ScanWidth widest = ProcessorScanWidth();
    if (widest == ScanWidth::Sse2 || !Unset("RAZIRIZ_NO_AVX2")) return ScanWidth::Sse2;
    if (widest == ScanWidth::Avx2 || !Unset("RAZIRIZ_NO_AVX512")) return ScanWidth::Avx2;
    return ScanWidth::Avx512;
  }();
  return width;
}
#endif

}  // namespace

void LosslessGbkScan::Run(std::string_view bytes, bool last) {
#if defined(__SSE2__)
  switch (WidestScan()) {
    case ScanWidth::Avx512:
      avx512::Scan(state_, bytes, last);
      return;
    case ScanWidth::Avx2:
      avx2::Scan(state_, bytes, last);
      return;
    case ScanWidth::Sse2:
      sse2::ScanBlocks(state_, bytes, last);
      return;
  }
#else
  // Without SSE2 the text is checked whole when it is complete.
  if (!last) return;
  const std::string_view text = state_.toZero ? bytes.substr(0, bytes.find('\0')) : bytes;
  const std::optional<std::size_t> gbkBytes = LosslessGbkLengthByCharacter(text, Lossless());
  state_.failed = !gbkBytes;
  state_.end = text.size();
  state_.threeByteCharacters = gbkBytes ? text.size() - *gbkBytes : 0;
#endif
}

void LosslessGbkScan::Advance(std::string_view bytes) {
  // Bytes that fell short of those seen before are not those bytes: start again.
  if (bytes.size() < state_.seen) state_ = LosslessScanState{.toZero = state_.toZero};
  state_.seen = bytes.size();
  if (!state_.failed) Run(bytes, false);
}

void LosslessGbkScan::Drop(std::size_t count) {
  state_.seen -= count;
  state_.checked -= count;
  if (state_.end != LosslessScanState::kNoEnd) state_.end -= count;
}

std::optional<LosslessLengths> LosslessGbkScan::Finish(std::string_view bytes) {
  if (bytes.size() < state_.seen) state_ = LosslessScanState{.toZero = state_.toZero};
  state_.seen = bytes.size();
  if (!state_.failed) Run(bytes, true);
  if (state_.failed) return std::nullopt;
  return LosslessLengths{.textBytes = state_.end, .gbkBytes = state_.end - state_.threeByteCharacters};
}

std::size_t ThreeByteCharacterCount(std::string_view utf8) {
  const auto* const in = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  sse2::LeadCounter counter;
  for (; utf8.size() - i >= sse2::kWidth; i += sse2::kWidth) {
    const sse2::Vec block = sse2::Load(in + i);
    counter.Add(block, 0);
  }
  count = counter.Take();
#endif
  for (; i < utf8.size(); ++i) count += (in[i] & 0xF0) == 0xE0 ? 1 : 0;
  return count;
}

std::optional<std::size_t> LosslessGbkLength(std::string_view utf8) {
  const std::optional<LosslessLengths> lengths = LosslessGbkScan(false).Finish(utf8);
  if (!lengths) return std::nullopt;
  return lengths->gbkBytes;
}

std::optional<LosslessLengths> LosslessGbkLengthToZero(std::string_view bytes) {
  return LosslessGbkScan().Finish(bytes);
}

char32_t GbkCharacter(unsigned char lead, unsigned char trail) {
  return gbk::ToUnicode(lead, trail);
}

Text GbkFromUtf8(std::string_view utf8) { return ConvertCharset(utf8, "UTF-8", "GBK"); }

Text GbkFromUtf8InPlace(Bytes utf8) {
  // As ConvertCharset, a leading byte-order mark is dropped.
  const std::size_t skip = std::string_view(utf8).starts_with("\xEF\xBB\xBF") ? 3 : 0;
  utf8.resize(Utf8ToGbkInto(std::string_view(utf8).substr(skip), utf8.data()));
  return utf8;
}

std::string Utf8FromGbk(std::string_view gbk) { return ConvertCharset(gbk, "GBK", "UTF-8"); }

}  // namespace raziriz
