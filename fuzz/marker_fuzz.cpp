// FindText, TextLeftOf, TextBetween and TextBetweenAll, with the text, the
// markers and every option taken from the input, checked against a slow
// reference that follows the operations' steps one by one: walk the range a
// character at a time, compare at each character start, stop at the first hit.
//
// Input: one byte of switches, then the start position, the maximum length, the
// markers, prefix and suffix; the rest is the text. With the "alphabet" switch
// every byte of text and markers is drawn from a few symbols (letters of both
// cases, a quote, lead bytes, the bytes of the quote placeholder), so that
// markers occur often and double-byte characters overlap them.

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "text/bytes.h"
#include "text/extract.h"

namespace raziriz {
namespace {

std::size_t StartIndex(long long startPosition) {
  return startPosition <= 1 ? 0 : static_cast<std::size_t>(startPosition - 1);
}

// Whether `needle` matches at `at` (wholly inside `source`): exactly, or with
// ASCII letters folded. The needle's characters line up with the source's, since
// a folded letter stays below 0x80; the second byte of a double-byte character
// is compared as it is.
bool MatchesAt(std::string_view source, std::string_view needle, std::size_t at, bool ignoreCase) {
  if (at + needle.size() > source.size()) return false;
  bool secondByte = false;
  for (std::size_t j = 0; j < needle.size(); ++j) {
    const char a = source[at + j];
    const char b = needle[j];
    const bool fold = ignoreCase && !secondByte;
    if (fold ? AsciiLower(a) != AsciiLower(b) : a != b) return false;
    secondByte = !secondByte && IsDoubleByteLead(b);
  }
  return true;
}

long long RefFind(std::string_view source, std::string_view needle, long long startPosition, bool ignoreCase) {
  const std::size_t start = StartIndex(startPosition);
  if (start >= source.size()) return -1;
  if (needle.empty()) return 1;
  for (std::size_t i = start; i < source.size(); i += IsDoubleByteLead(source[i]) ? 2 : 1) {
    if (MatchesAt(source, needle, i, ignoreCase)) return static_cast<long long>(i) + 1;
  }
  return -1;
}

std::string RefLeftOf(std::string_view source, std::string_view marker, long long startPosition,
                      bool ignoreCase) {
  const long long found = RefFind(source, marker, startPosition, ignoreCase);
  if (found < 1) return {};
  return std::string(source.substr(0, static_cast<std::size_t>(found - 1)));
}

std::string ReplacePlaceholder(std::string_view marker) {
  std::string out;
  for (std::size_t i = 0; i < marker.size();) {
    if (marker.substr(i).starts_with(kQuotePlaceholder)) {
      out += '"';
      i += kQuotePlaceholder.size();
    } else {
      out += marker[i++];
    }
  }
  return out;
}

std::string RefBetween(std::string_view source, std::string_view startMarker, std::string_view endMarker,
                       long long startPosition, bool ignoreCase) {
  const std::string start = ReplacePlaceholder(startMarker);
  const std::string end = ReplacePlaceholder(endMarker);
  const long long s = RefFind(source, start, startPosition, ignoreCase);
  if (s == -1) return {};
  const long long p = s + static_cast<long long>(start.size());
  // An empty end marker would be "found" at position 1, before the piece: the
  // code gives empty text for it.
  if (end.empty()) return {};
  const long long e = RefFind(source, end, p, ignoreCase);
  if (e == -1) return {};
  return std::string(source.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(e - p)));
}

constexpr std::size_t kMaxCollectedBytes = 64u * 1024 * 1024;

TextArray RefBetweenAll(std::string_view source, std::string_view startMarker, std::string_view endMarker,
                        const BetweenAllOptions& options) {
  TextArray results;
  // The code's choices for empty markers: an empty start marker gives no pieces,
  // an empty end marker ends the collection.
  if (startMarker.empty() || endMarker.empty()) return results;
  long long pos = options.startPosition;
  std::size_t collected = 0;
  while (true) {
    const long long s = RefFind(source, startMarker, pos, options.ignoreCase);
    if (s == -1) break;
    pos = s + static_cast<long long>(startMarker.size());
    // Every end marker is searched afresh from just after its start marker.
    const long long e = RefFind(source, endMarker, pos, options.ignoreCase);
    if (e == -1) break;
    std::string piece = std::string(options.prefix) +
                        std::string(source.substr(static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(e - pos))) +
                        std::string(options.suffix);
    if (options.keepStartMarker) piece = std::string(startMarker) + piece;
    if (options.keepEndMarker) piece += endMarker;
    if (options.maxLength == 0 || piece.size() < options.maxLength) {
      // The code stops collecting once the pieces would pass 64 MiB.
      if (collected + piece.size() > kMaxCollectedBytes) break;
      collected += piece.size();
      results.push_back(std::move(piece));
    }
  }
  return results;
}

std::string MapToAlphabet(std::string text) {
  static constexpr char kSymbols[16] = {'a', 'A', 'z', 'Z', '"', '-', '#', 'E',
                                        '\x81', '\x41', '\x61', '\xA1', '\xD2', '\xFD', '\xBA', '\xC5'};
  for (char& c : text) c = kSymbols[static_cast<unsigned char>(c) & 15];
  return text;
}

long long TakePosition(FuzzedDataProvider& input, std::size_t sourceSize) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: return 1;
    case 1: return input.ConsumeIntegralInRange<long long>(-2, static_cast<long long>(sourceSize) + 2);
    case 2: return input.PickValueInArray({INT_MIN, -1, 0, INT_MAX});
    default: return input.ConsumeIntegralInRange<long long>(-2, 40);
  }
}

template <typename T>
void ExpectSame(const char* what, const T& got, const T& want) {
  if (got == want) return;
  fuzz::PrintEscaped("the code gives", got);
  fuzz::PrintEscaped("the steps give", want);
  fuzz::Mismatch(what);
}

}  // namespace
}  // namespace raziriz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace raziriz;
  FuzzedDataProvider input(data, size);
  const auto switches = input.ConsumeIntegral<std::uint8_t>();
  const bool alphabet = switches & 1;
  const bool ignoreCase = switches & 2;
  const bool placeholderInStart = switches & 4;
  const bool placeholderInEnd = switches & 8;
  const bool keepStart = switches & 16;
  const bool keepEnd = switches & 32;
  const std::size_t maxLengthChoice = input.ConsumeIntegralInRange<std::size_t>(0, 3);
  const std::size_t maxLength = maxLengthChoice == 0   ? 0
                                : maxLengthChoice == 3 ? SIZE_MAX
                                                       : input.ConsumeIntegralInRange<std::size_t>(1, 40);
  const auto positionBytes = input.ConsumeBytes<std::uint8_t>(3);
  std::string startMarker = input.ConsumeRandomLengthString(40);
  std::string endMarker = input.ConsumeRandomLengthString(40);
  std::string prefix = input.ConsumeRandomLengthString(8);
  std::string suffix = input.ConsumeRandomLengthString(8);
  std::string source = input.ConsumeRemainingBytesAsString();
  if (alphabet) {
    startMarker = MapToAlphabet(std::move(startMarker));
    endMarker = MapToAlphabet(std::move(endMarker));
    source = MapToAlphabet(std::move(source));
  }
  if (placeholderInStart) startMarker += kQuotePlaceholder;
  if (placeholderInEnd) endMarker.insert(0, kQuotePlaceholder);

  FuzzedDataProvider positions(positionBytes.data(), positionBytes.size());
  const long long startPosition = TakePosition(positions, source.size());
  const int position = static_cast<int>(startPosition);
  fuzz::DescribeInput([&] {
    fuzz::PrintEscaped("source", source);
    fuzz::PrintEscaped("start marker", startMarker);
    fuzz::PrintEscaped("end marker", endMarker);
    fuzz::PrintEscaped("prefix", prefix);
    fuzz::PrintEscaped("suffix", suffix);
    std::fprintf(stderr, "startPosition %d, ignoreCase %d, maxLength %zu, keepStart %d, keepEnd %d\n", position,
                 ignoreCase, maxLength, keepStart, keepEnd);
  });

  const int found = FindText(source, startMarker, position, ignoreCase);
  const long long wantFound = RefFind(source, startMarker, startPosition, ignoreCase);
  if (found != wantFound) {
    std::fprintf(stderr, "FindText gives %d, the steps give %lld\n", found, wantFound);
    fuzz::Mismatch("FindText");
  }
  ExpectSame("TextLeftOf", TextLeftOf(source, endMarker, position, ignoreCase),
             RefLeftOf(source, endMarker, startPosition, ignoreCase));
  ExpectSame("TextBetween", TextBetween(source, startMarker, endMarker, position, ignoreCase),
             RefBetween(source, startMarker, endMarker, startPosition, ignoreCase));

  const BetweenAllOptions options{.ignoreCase = ignoreCase,
                                  .maxLength = maxLength,
                                  .prefix = prefix,
                                  .suffix = suffix,
                                  .keepStartMarker = keepStart,
                                  .keepEndMarker = keepEnd,
                                  .startPosition = position};
  TextArray got = {"left from an earlier call"};
  const int count = TextBetweenAll(source, startMarker, endMarker, got, options);
  if (count != static_cast<int>(got.size())) fuzz::Mismatch("TextBetweenAll's count is not its number of members");
  ExpectSame("TextBetweenAll", got, RefBetweenAll(source, startMarker, endMarker, options));
  return 0;
}
