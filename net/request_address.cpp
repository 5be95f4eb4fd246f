/*
 * Turns a GBK address into the bytes a request carries, in one left-to-right pass. ASCII passes
 * through, except control bytes, DEL and the characters in kMustEncode, which are percent-encoded.
 * Each valid GBK pair becomes its UTF-8 bytes, percent-encoded outside the host part and kept raw
 * inside it, where AuthorityRange marks that part once before the pass.
 */
#include "net/request_address.h"

#include <algorithm>
#include <utility>

#include "text/bytes.h"
#include "text/charset.h"

namespace raziriz {
namespace {

constexpr std::string_view kMustEncode = " \"<>\\^`{|}";

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  // The high nibble comes first, then the low: byte 0x20 gives "%20".
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// Where the host part ("user@host:port") of `url` begins and ends: after
// "scheme://", up to the first "/", "?" or "#". Both npos without "://".
std::pair<std::size_t, std::size_t> AuthorityRange(std::string_view url) {
  const std::size_t marker = url.find("://");
  // A "/", "?" or "#" before "://" means the marker sits in a path or query, so there is no host
  // part. With both ends npos, inAuthority is never true.
  if (marker == std::string_view::npos || url.substr(0, marker).find_first_of("/?#") != std::string_view::npos) {
    return {std::string_view::npos, std::string_view::npos};
  }
  const std::size_t begin = marker + 3;
  return {begin, std::min(url.size(), url.find_first_of("/?#", begin))};
}

}  // namespace

std::string RequestAddress(std::string_view url) {
  const auto [authorityBegin, authorityEnd] = AuthorityRange(url);
  std::string out;
  out.reserve(url.size() * 3);
  for (std::size_t i = 0; i < url.size();) {
    const auto byte = static_cast<unsigned char>(url[i]);
    const bool inAuthority = i >= authorityBegin && i < authorityEnd;
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F || kMustEncode.find(static_cast<char>(byte)) != std::string_view::npos) {
        AppendEscaped(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    const char32_t character =
        i + 1 < url.size() ? GbkCharacter(byte, static_cast<unsigned char>(url[i + 1])) : char32_t{0};
    // Zero means no valid pair here, which includes a high byte that is the last byte of the
    // address. Only that byte is escaped, and the next byte is read afresh.
    if (character == 0) {
      AppendEscaped(out, byte);
      ++i;
      continue;
    }
    char utf8[4];
    const char* end = AppendUtf8(utf8, character);
    for (const char* c = utf8; c != end; ++c) {
      if (inAuthority) {
        out += *c;
      } else {
        AppendEscaped(out, static_cast<unsigned char>(*c));
      }
    }
    i += 2;
  }
  return out;
}

}  // namespace raziriz
