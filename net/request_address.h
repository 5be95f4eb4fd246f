#pragma once
// The address as a request goes out with it: what both HTTP clients hand to
// libcurl in place of the caller's GBK address text.

#include <string>
#include <string_view>

namespace raziriz {

// `url` (GBK text) as a browser sends it: each GBK character converted to UTF-8,
// then spaces, control bytes, bytes at or above 0x80 and the characters
// " < > \ ^ ` { | } percent-encoded (upper-case hex). Existing "%XX" escapes, a
// lone "%", letters, digits, "-._~" and the reserved characters
// : / ? # [ ] @ ! $ & ' ( ) * + , ; = stay as they are. The host name is the one
// exception for non-ASCII: its characters stay UTF-8, so that libcurl converts an
// international name for the lookup. A byte that begins no valid GBK character
// is encoded as it is. "https://h/p/海报 1.jpg" gives
// "https://h/p/%E6%B5%B7%E6%8A%A5%201.jpg".
[[nodiscard]] std::string RequestAddress(std::string_view url);

}  // namespace raziriz
