#pragma once
// Charset conversion through iconv.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace raziriz {

// `data` re-encoded from `fromCharset` (empty: "UTF-8") to `toCharset` (empty:
// "GBK"); with `skipBytes` the first that many bytes of the result are left out.
// A byte sequence that is invalid in the source charset, or a character the
// target lacks, becomes one replacement character ("?"); the rest still converts.
// Malformed UTF-8, whatever name it goes by ("UTF-8" takes a table-driven path,
// "utf8" goes through iconv; both follow this rule): every byte that begins no
// well-formed sequence becomes one "?" and conversion goes on at the next byte,
// and a well-formed beginning cut off by the end of `data` becomes one "?"
// (41 E0 80 gives "A??", FA BE gives "??", 41 E5 85 gives "A?"). In other
// charsets a character cut off by the end of `data` becomes one "?".
// An unknown charset name gives empty bytes; so does a name carrying conversion
// options ("UTF-8//IGNORE", "GBK//TRANSLIT"): only plain names are used.
[[nodiscard]] Bytes ConvertCharset(std::string_view data, std::string_view fromCharset = {},
                                   std::string_view toCharset = {},
                                   std::optional<std::size_t> skipBytes = std::nullopt);

// The character of the two-byte GBK code `lead` `trail`; 0 when GBK assigns
// none. Read off the same tables as the conversions above.
[[nodiscard]] char32_t GbkCharacter(unsigned char lead, unsigned char trail);

// UTF-8 to GBK and back, for the edges (literals, Qt, PCRE2).
[[nodiscard]] Text GbkFromUtf8(std::string_view utf8);
[[nodiscard]] std::string Utf8FromGbk(std::string_view gbk);

// The length of GbkFromUtf8(utf8) when that conversion loses nothing, nothing
// otherwise. Lossless means: `utf8` is well-formed UTF-8 with no sequence cut off
// at its end, and each character has a GBK code that reads back as the same
// character, ASCII as its own byte and every other character as a two-byte code.
// Characters GBK lacks (they would become "?"), a byte-order mark (GBK lacks
// U+FEFF as well) and the one-byte code 0x80 (the regex matcher reads a lone
// byte as no character) all fail. Such text reads character for character the
// same in both forms, so GBK patterns find the same matches in either. One pass
// over the bytes, no allocation.
[[nodiscard]] std::optional<std::size_t> LosslessGbkLength(std::string_view utf8);

// LosslessGbkLength of the text of `bytes` up to its first zero byte (all of
// `bytes` without one), found in the same pass, with that text's length.
struct LosslessLengths {
  std::size_t textBytes = 0;  // the text's UTF-8 bytes, up to the first zero byte
  std::size_t gbkBytes = 0;   // its length in GBK
};
[[nodiscard]] std::optional<LosslessLengths> LosslessGbkLengthToZero(std::string_view bytes);

// The leads of three-byte characters (E0 to EF) in `utf8`: what a lossless text
// loses in length in GBK.
[[nodiscard]] std::size_t ThreeByteCharacterCount(std::string_view utf8);

// Where a LosslessGbkScan stands.
struct LosslessScanState {
  static constexpr std::size_t kNoEnd = static_cast<std::size_t>(-1);
  bool toZero = true;
  bool failed = false;
  std::size_t seen = 0;      // the length of the bytes of the last call
  std::size_t checked = 0;   // the bytes before this are checked
  std::size_t end = kNoEnd;  // where the text ends, once known
  std::size_t threeByteCharacters = 0;
  std::uint32_t expectedNext = 0;  // continuation bytes expected at `checked` and after
};

// LosslessGbkLengthToZero of bytes that arrive piece by piece, such as a body
// being received: each Advance checks what came since the last one while it is
// fresh in the cache (and while the network brings the next piece), so that
// Finish has little left to do.
class LosslessGbkScan {
 public:
  // `toZero`: the text ends at the first zero byte (LosslessGbkLengthToZero);
  // otherwise it is all the bytes (LosslessGbkLength).
  explicit LosslessGbkScan(bool toZero = true) : state_{.toZero = toZero} {}

  // `bytes` is everything that has come so far: the bytes of earlier calls
  // unchanged, though they may have moved.
  void Advance(std::string_view bytes);
  // The result for `bytes`, all that came. Bytes shorter than those of an
  // earlier call are not the same bytes, and are checked afresh.
  [[nodiscard]] std::optional<LosslessLengths> Finish(std::string_view bytes);

  // For a reader that keeps only the end of the bytes: whether the bytes so far
  // fail the check, how many of them passed it, and where the text ends (at a
  // zero byte) once found. After Drop(n) the bytes handed in start n bytes
  // later; n is at most Checked(). Finish's textBytes then count from there,
  // and gbkBytes is the whole text's GBK length less all bytes dropped.
  [[nodiscard]] bool Failed() const { return state_.failed; }
  [[nodiscard]] std::size_t Checked() const { return state_.checked; }
  // The three-byte characters (their leads, E0 to EF) among all the bytes the
  // check passed, dropped ones included.
  [[nodiscard]] std::size_t ThreeByteCharacters() const { return state_.threeByteCharacters; }
  [[nodiscard]] std::optional<std::size_t> End() const {
    return state_.end == LosslessScanState::kNoEnd ? std::nullopt : std::optional(state_.end);
  }
  void Drop(std::size_t count);

 private:
  // Checks whole blocks from state_.checked on; with `last`, the rest too.
  void Run(std::string_view bytes, bool last);

  LosslessScanState state_;
};

// GbkFromUtf8(utf8), written over `utf8` itself (GBK never takes more bytes than
// UTF-8), so that a page of megabytes needs no room for a second copy.
[[nodiscard]] Text GbkFromUtf8InPlace(Bytes utf8);

}  // namespace raziriz
