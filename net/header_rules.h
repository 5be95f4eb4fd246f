#pragma once
// Header and cookie text rules shared by both HTTP clients.

#include <optional>
#include <string_view>

#include "text/text.h"

namespace raziriz {

// Splits `text` at every `separator`: empty pieces are kept, except a trailing one;
// an empty text gives no pieces. The search steps over double-byte characters,
// but a CR or LF is never taken as the second byte of one: "X: \xB0\r\nY: 1"
// split at CR LF gives "X: \xB0" and "Y: 1".
[[nodiscard]] TextArray SplitText(std::string_view text, std::string_view separator);

// Drops lines without a colon and capitalises header names (first letter and each
// letter after "-"); lines are joined by CR LF with none at either end.
// "content-type: a" gives "Content-Type: a".
[[nodiscard]] Text NormalizeHeaderLines(std::string_view headerText);

// The name of a cookie item: the text before its first "=", trimmed.
[[nodiscard]] Text CookieName(std::string_view item);

// The pieces of `text` split at `separator`, each kept at its first appearance.
[[nodiscard]] Text JoinDistinct(std::string_view text, std::string_view separator);

// The cookie text to send next: received items first, sent items the response did
// not replace after them, deleted ones ("=deleted") left out. Also stored in
// `sentCookies`. Sent "a=1; b=2", received "b=3; c=4" gives "b=3; c=4; a=1".
Text MergeCookies(Text& sentCookies, std::string_view receivedCookies);

// A header line split at its first colon, each side trimmed; empty without a colon.
[[nodiscard]] Text HeaderName(std::string_view line);
[[nodiscard]] Text HeaderValue(std::string_view line);

// Whether `text` can go out as (part of) one header line: it holds no CR, LF or
// zero byte, which would end the line early or smuggle in another header.
[[nodiscard]] bool IsSingleHeaderLine(std::string_view text);

// `text` with every occurrence of `needle` removed, ASCII case ignored, scanning
// left to right once: ("Cookie: a=1; COOKIE:b", "Cookie:") gives " a=1; b".
// An empty needle removes nothing.
[[nodiscard]] Text RemoveIgnoringCase(std::string_view text, std::string_view needle);

// The cookie a response header line sets: for a line whose name is exactly
// "Set-Cookie" followed by ": ", its first name=value pair (the text between
// "Set-Cookie:" and the first ";", or with no ";" the line without any
// "Set-Cookie:"), trimmed; nothing for any other line.
// "Set-Cookie: a=1; Path=/" gives "a=1".
[[nodiscard]] std::optional<Text> SetCookieItem(std::string_view line);

// The HTTP method for its number: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS,
// 5 DELETE, 6 TRACE, 7 CONNECT; any other number GET.
[[nodiscard]] std::string_view MethodName(int method);

}  // namespace raziriz
