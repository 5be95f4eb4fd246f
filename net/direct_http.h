#pragma once
// DirectHttpRequest: the second HTTP client. Returns the body decoded by the
// charset the page declares, and reports a failing step with a numbered message.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/curl_easy.h"
#include "text/charset.h"
#include "text/text.h"

namespace raziriz {

struct DirectHttpOptions {
  int method = 0;  // as WebRequest's table; other values GET
  std::string_view bodyText = {};
  Text* cookies = nullptr;          // in/out; sent when non-empty
  Text* returnedCookies = nullptr;  // in/out: new cookies are appended
  std::string_view extraHeaders = {};
  Text* responseHeaders = nullptr;  // out: raw headers, status line first
  bool noRedirect = false;
  std::string_view userName = {};
  std::string_view password = {};
  std::string_view proxy = {};  // host:port; empty: no proxy
  std::string_view proxyUser = {};
  std::string_view proxyPassword = {};
  int timeoutSeconds = 0;   // 0 or less: 30 s
  Text* location = nullptr;     // out: the Location header's value
  Text* statusText = nullptr;   // out: "200 OK" or the message of the failing step
  // out: libcurl's message (UTF-8) when the exchange ran and ended before a final
  // response's headers ("Could not resolve host: v.qq.com"); emptied when they
  // came; untouched when an earlier step failed (`statusText` says which).
  std::string* transferError = nullptr;
  Bytes* responseBody = nullptr;  // out: the raw body
  // False: the body is not decoded and the result is empty text; the raw body
  // goes to `responseBody`, for the caller to decode (DecodeAsDeclared) when needed.
  bool decodeBody = true;
  // With `decodeBody` false: the raw body is checked for a lossless GBK form as
  // it arrives (LosslessGbkScan::Advance), for the caller to Finish on
  // `responseBody`.
  LosslessGbkScan* bodyScan = nullptr;
  // With `decodeBody` false: takes the raw body as it arrives instead of
  // `responseBody` (which stays empty); restarted wherever the body would be
  // dropped.
  BodyFilter* bodyFilter = nullptr;
  bool mergeCookies = true;
  bool addDefaultHeaders = true;
  std::string_view bodyBytes = {};
  bool normalizeHeaders = true;
};

// The response body as GBK text (decoded from the charset its meta tag declares),
// or empty text when the request failed. Only http and https addresses are
// fetched, also as redirect targets. A body over kMaxBodyBytes is not held: the
// result and `responseBody` are then empty while `statusText` still gets the
// status line. Out-arguments other than `statusText` and `transferError` are
// written only once a response's headers were read; on earlier failures they keep their values. The
// address goes out as RequestAddress gives it. A header line holding a CR or LF
// of its own (which would reach the server as two lines) is refused: nothing is
// sent and `statusText` is "710 设置协议头失败!".
[[nodiscard]] Text DirectHttpRequest(std::string_view url, const DirectHttpOptions& options = {});

// The steps of DirectHttpRequest that work on plain text, for its tests.
namespace direct_http {

// The time-out in milliseconds used for resolving, connecting, sending and
// receiving: seconds x 1000, or 30000 for 0 and below.
[[nodiscard]] long TimeoutMilliseconds(int timeoutSeconds);

// Where a request goes: the address split into its parts and put together again
// from scheme, host, port and object name (path plus query; "/" for an empty
// path, so "https://host?a=1" requests "/?a=1"). The fragment is never sent.
struct Target {
  bool https = false;
  std::string host;
  long port = 0;
  std::string objectName;
  std::string requestUrl;
};
// Nothing for an empty or unparsable address, one that is not http or https, or
// one whose parts do not put together into an address again (a host escaping a
// control byte: "http://a%7F/").
[[nodiscard]] std::optional<Target> SplitUrl(std::string_view url);

// The request header text: `extraHeaders`, then each default line whose probe
// (case ignored) the text lacks, capitalised names when `normalize`, any
// "Connection: keep-alive" line removed, and the cookies on a Cookie line unless
// the text holds one already.
[[nodiscard]] Text BuildHeaderText(std::string_view extraHeaders, int method, std::string_view cookies,
                                   bool addDefaultHeaders, bool normalize);

// The value of the first line of `headerText` that starts with `name` (exact
// case): the text after the last "name: " in that line; empty without one.
[[nodiscard]] Text FindHeaderValue(std::string_view headerText, std::string_view name);

// Far beyond any real response's headers; a server that sends headers without
// end is cut off here instead of filling the memory.
inline constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;

// The raw headers of the latest response as the server sends them, line by line:
// `raw` holds them with CR LF line ends whatever the server used. A new status
// line (one starting "HTTP/": after a followed redirect, a "100 Continue" or a
// proxy tunnel's answer) starts them afresh, so only the final response remains;
// lines after the empty line that ends a response (the trailers of a chunked
// body) are left out.
struct HeaderCollector {
  Text raw;
  bool seenStatus = false;  // a status line came
  bool complete = false;    // the empty line after the latest status line came
  // Takes one line as libcurl hands it over, with its line end. False, keeping
  // nothing of it, when the headers would pass kMaxHeaderBytes: the transfer
  // is then ended.
  bool Add(std::string_view line);
};

// Whether libcurl, `following` redirects, leaves the response of `rawHeaders`
// behind to follow its Location: a status from 300 to 399 other than 304 and a
// line starting "Location:" (case ignored).
[[nodiscard]] bool IsFollowedRedirect(std::string_view rawHeaders, bool following);

// What the raw response headers ("HTTP/1.1 200 OK\r\nName: value\r\n...\r\n")
// tell: `statusText` is cut from the 10th byte to the line end; each Set-Cookie
// line's first name=value pair (its whole value without ";") is appended with
// "; " to `returnedCookies`, whose last "; " then goes; `location` takes the
// value of the last Location line. Cookies held on entry are kept in front, with
// a "; " between them and the new ones. Pending window events are pumped after
// each line.
void ReadResponseHeaders(std::string_view rawHeaders, Text& statusText, Text& returnedCookies, Text& location);

// The body as text: up to its first zero byte, or decoded to GBK from the charset
// a meta tag in its first 1024 bytes declares unless that is exactly "gbk" or
// "gb2312". A charset name iconv does not know leaves the body undecoded. The
// decoding DirectHttpRequest applies to every body, also run on pages saved to disk.
[[nodiscard]] Text DecodeDeclaredCharset(std::string_view body);

// The charset a meta tag in the body's first 1024 bytes (up to a zero byte)
// declares, as written; empty when none, "gbk" or "gb2312" (the body is then
// its own text).
[[nodiscard]] Text DeclaredCharset(std::string_view body);

// DecodeDeclaredCharset(body) for a body whose DeclaredCharset is `declared`,
// taking the body over: a UTF-8 page is decoded over its own bytes.
[[nodiscard]] Text DecodeAsDeclared(Bytes body, std::string_view declared);

}  // namespace direct_http

}  // namespace raziriz
