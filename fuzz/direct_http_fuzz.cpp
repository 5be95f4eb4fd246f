// What the direct client makes of a server's bytes, without a transfer: the
// header lines as libcurl hands them over (HeaderCollector), the redirect test,
// ReadResponseHeaders, FindHeaderValue, the body's declared charset
// (DecodeDeclaredCharset) and the address split of a page's link (SplitUrl over
// RequestAddress). Each is checked against what its contract says:
// - the collected headers are the lines after the last status line up to the
//   first empty line, each ended by CR LF;
// - the status text runs from the 10th byte to the end of its line, every
//   Set-Cookie item is appended after the cookies held on entry, the location is
//   the last Location line's value;
// - a header value is the text after the last "name: " of the first line
//   starting with the name;
// - a decoded body holds no zero byte, and one declaring no charset (or "gbk",
//   "gb2312") is the body up to its first zero byte;
// - an address that splits puts itself together again into one that splits the
//   same way.
//
// Input: one byte of switches, a header name, cookies held on entry, an address,
// the header bytes; the rest is the body. With the "meta" switch the body starts
// with a meta tag declaring a charset picked from a list.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/direct_http.h"
#include "net/header_rules.h"
#include "net/request_address.h"
#include "text/bytes.h"

namespace raziriz {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// The lines as libcurl hands them over: cut after every LF.
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return lines;
}

std::string RefCollected(const std::vector<std::string_view>& lines) {
  std::string raw;
  bool complete = false;
  for (std::string_view line : lines) {
    if (line.starts_with("HTTP/")) {
      raw.clear();
      complete = false;
    } else if (complete) {
      continue;
    }
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    raw.append(line).append(kCrLf);
    complete = line.empty();
  }
  return raw;
}

std::string RefFindHeaderValue(std::string_view headerText, std::string_view name) {
  for (const Text& line : SplitText(headerText, kCrLf)) {
    if (!line.starts_with(name)) continue;
    const std::string marker = std::string(name) + ": ";
    const std::size_t at = line.rfind(marker);
    return at == std::string::npos ? std::string() : line.substr(at + marker.size());
  }
  return {};
}

void ExpectSame(const char* what, std::string_view got, std::string_view want) {
  if (got == want) return;
  fuzz::PrintEscaped("the code gives", got);
  fuzz::PrintEscaped("its contract gives", want);
  fuzz::Mismatch(what);
}

constexpr const char* kDeclared[] = {"utf-8", "UTF-8", "gbk", "gb2312", "GB2312", "big5", "shift_jis", "utf-16",
                                     "UTF-16LE", "iso-2022-jp", "x-unknown", "utf-7", "EUC-KR", "gb18030"};

}  // namespace
}  // namespace raziriz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace raziriz;
  FuzzedDataProvider input(data, size);
  const auto switches = input.ConsumeIntegral<std::uint8_t>();
  const std::string name = input.ConsumeRandomLengthString(16);
  const std::string entryCookies = input.ConsumeRandomLengthString(32);
  const std::string address = input.ConsumeRandomLengthString(128);
  const std::string headerBytes = input.ConsumeRandomLengthString(2048);
  std::string body = input.ConsumeRemainingBytesAsString();
  if (switches & 1) {
    body.insert(0, std::string("<meta charset=\"") + kDeclared[(switches >> 1) % std::size(kDeclared)] + "\">");
  }
  fuzz::DescribeInput([&] {
    fuzz::PrintEscaped("header bytes", headerBytes);
    fuzz::PrintEscaped("header name", name);
    fuzz::PrintEscaped("cookies on entry", entryCookies);
    fuzz::PrintEscaped("address", address);
    fuzz::PrintEscaped("body", body);
  });

  // The header lines, as a transfer collects them.
  const std::vector<std::string_view> lines = Lines(headerBytes);
  direct_http::HeaderCollector collector;
  for (const std::string_view line : lines) {
    if (!collector.Add(line)) fuzz::Mismatch("a short header refused");
  }
  ExpectSame("HeaderCollector", collector.raw, RefCollected(lines));
  const std::string& raw = collector.raw;
  (void)direct_http::IsFollowedRedirect(raw, true);
  if (direct_http::IsFollowedRedirect(raw, false)) fuzz::Mismatch("a redirect followed without following");

  // What the headers tell, read from the collected text and from the bytes as they came.
  for (const std::string_view headers : {std::string_view(raw), std::string_view(headerBytes)}) {
    Text status = "left from before";
    Text cookies = entryCookies;
    Text location = "left from before";
    direct_http::ReadResponseHeaders(headers, status, cookies, location);
    std::string wantStatus;
    if (headers.size() >= 10) {
      const std::size_t end = headers.find(kCrLf, 9);
      if (end != std::string_view::npos) wantStatus = headers.substr(9, end - 9);
    }
    std::string wantCookies = entryCookies;
    if (!wantCookies.empty() && !wantCookies.ends_with("; ")) wantCookies += wantCookies.ends_with(';') ? " " : "; ";
    std::string wantLocation = "left from before";
    for (const Text& line : SplitText(headers, kCrLf)) {
      if (const auto item = SetCookieItem(line)) wantCookies += *item + "; ";
      if (StartsWithIgnoringAsciiCase(line, "Location: ")) wantLocation = line.substr(10);
    }
    if (wantCookies.ends_with("; ")) wantCookies.resize(wantCookies.size() - 2);
    ExpectSame("the status text", status, wantStatus);
    ExpectSame("the returned cookies", cookies, wantCookies);
    ExpectSame("the location", location, wantLocation);
    ExpectSame("FindHeaderValue", direct_http::FindHeaderValue(headers, name), RefFindHeaderValue(headers, name));
  }

  // The body's declared charset.
  const Text decoded = direct_http::DecodeDeclaredCharset(body);
  if (decoded.find('\0') != Text::npos) fuzz::Mismatch("a decoded body holds a zero byte");
  const std::string_view head = std::string_view(body).substr(0, body.find('\0')).substr(0, 1024);
  std::string lowered(head);
  for (char& c : lowered) c = AsciiLower(c);
  if (lowered.find("charset=") == std::string::npos) {
    ExpectSame("a body declaring no charset", decoded, std::string_view(body).substr(0, body.find('\0')));
  }
  ExpectSame("DecodeDeclaredCharset run again", direct_http::DecodeDeclaredCharset(body), decoded);

  // The address of a link on a page.
  if (const auto target = direct_http::SplitUrl(RequestAddress(address))) {
    if (!target->objectName.starts_with('/')) fuzz::Mismatch("an object name without its leading slash");
    if (!target->requestUrl.starts_with(target->https ? "https://" : "http://")) fuzz::Mismatch("the request's scheme");
    const auto again = direct_http::SplitUrl(target->requestUrl);
    if (!again || again->https != target->https || again->host != target->host || again->port != target->port ||
        again->objectName != target->objectName || again->requestUrl != target->requestUrl) {
      fuzz::PrintEscaped("request address", target->requestUrl);
      fuzz::Mismatch("a request address that does not split the same way again");
    }
  }
  return 0;
}
