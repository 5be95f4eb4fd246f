#include "net/direct_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <utility>

#include "net/curl_easy.h"
#include "net/header_rules.h"
#include "net/request_address.h"
#include "text/bytes.h"
#include "text/charset.h"
#include "text/event_hook.h"
#include "text/extract.h"
#include "text/regex_matcher.h"

namespace raziriz {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// As many redirects as the system's HTTP layer follows by default.
constexpr long kMaxRedirects = 10;

// The failure messages, in the program's encoding.
struct Messages {
  Text badUrl = GbkFromUtf8("701 解析URL地址失败!");
  Text noSession = GbkFromUtf8("702 创建WinHttp会话失败!");
  Text noConnection = GbkFromUtf8("703 创建WinHttp连接失败!");
  Text noRequest = GbkFromUtf8("704 创建WinHttp请求失败!");
  Text noTimeouts = GbkFromUtf8("705 设置超时时间失败!");
  Text noCredentials = GbkFromUtf8("707 设置代理凭证失败!");
  Text noCertificateFlags = GbkFromUtf8("忽略错误/证书错误  失败！");
  Text noCookieSetting = GbkFromUtf8("708 禁止自动设置Cookies失败!");
  Text noRedirectSetting = GbkFromUtf8("709 重定向设置失败!");
  Text noHeaders = GbkFromUtf8("710 设置协议头失败!");
  Text sendFailed = GbkFromUtf8("711 发送请求失败!");
  Text noResponse = GbkFromUtf8("712 服务器未响应!");
  Text readFailed = GbkFromUtf8("713 读取数据失败!");
};

const Messages& Message() {
  static const Messages messages;
  return messages;
}

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// One part of a parsed address; nothing when the part is absent.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  const std::unique_ptr<char, CurlTextDeleter> owned(raw);
  return std::string(raw);
}

// Pending window events are processed once for every stage the request entered,
// as the stages end, and once more at the common end.
class StagePumps {
 public:
  StagePumps() = default;
  StagePumps(const StagePumps&) = delete;
  StagePumps& operator=(const StagePumps&) = delete;
  ~StagePumps() {
    for (int i = 0; i <= stages_; ++i) PumpEvents();
  }
  void Enter() { ++stages_; }
  // The request leaves at once: nothing is pumped.
  void Cancel() { stages_ = -1; }

 private:
  int stages_ = 0;
};

// The status code of a raw header block ("HTTP/1.1 302 Found" gives 302), 0 when
// it has none.
long StatusCode(std::string_view rawHeaders) {
  const std::size_t space = rawHeaders.find(' ');
  if (space == std::string_view::npos || rawHeaders.size() < space + 4) return 0;
  long code = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    const char c = rawHeaders[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// The message for a transfer that ended before a final response's headers were
// read: failing to reach the server or to hand it the request is a failed send;
// a server that took the request and did not answer it has not responded.
const Text& TransferFailure(CURL* handle, CURLcode code, bool anyResponse) {
  if (anyResponse) return Message().noResponse;  // a redirect hop answered, its target did not
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return Message().sendFailed;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK: {
      curl_off_t readyToSend = 0;
      curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &readyToSend);
      return readyToSend > 0 ? Message().noResponse : Message().sendFailed;
    }
    default:
      return Message().noResponse;
  }
}

// The header text as the separate lines libcurl sends. Nothing when a line holds
// a CR or LF of its own (it would reach the server as two lines) or the list
// cannot grow: the header text is refused.
std::optional<CurlHeaderLines> ToHeaderLines(std::string_view headerText, bool sendsBody) {
  CurlHeaderLines lines;
  for (const Text& line : SplitText(headerText, kCrLf)) {
    if (line.empty()) continue;
    if (!IsSingleHeaderLine(line) || !lines.Add(line)) return std::nullopt;
  }
  if (!lines.SuppressOwnDefaults(sendsBody)) return std::nullopt;
  return lines;
}

// Cuts decoded text at its first zero byte.
Text CutAtZero(Text text) {
  text.resize(std::min(text.size(), text.find('\0')));
  return text;
}

// The body decoded to GBK from the charset its first 1024 bytes declare, cut at
// its first zero byte; nothing when it declares none, "gbk" or "gb2312", or a
// name iconv does not know (the page then stays as it came).
std::optional<Text> DecodeDeclared(std::string_view body, std::string_view declared) {
  if (declared.empty()) return std::nullopt;
  Bytes decoded = ConvertCharset(body, declared, "GBK");
  if (decoded.empty()) return std::nullopt;
  return CutAtZero(std::move(decoded));
}

// Whether a body declared as `declared` decodes in its own storage: UTF-8
// (however its name is cased) with something after a byte-order mark, so that
// the result is never empty and the body is never needed again.
bool DecodesInPlace(std::string_view body, std::string_view declared) {
  if (!EqualsIgnoringAsciiCase(declared, "utf-8")) return false;
  return body.size() > (body.starts_with("\xEF\xBB\xBF") ? 3u : 0u);
}

// libcurl's header callback: hands each line to the collector; a line it refuses
// ends the transfer.
std::size_t CollectHeaderLine(char* data, std::size_t size, std::size_t count, void* collector) {
  const std::size_t length = size * count;
  return static_cast<direct_http::HeaderCollector*>(collector)->Add(std::string_view(data, length)) ? length : 0;
}

// The body itself as text, up to its first zero byte, without a copy.
Text AsText(Bytes body) {
  body.resize(std::min(body.size(), body.find('\0')));
  return body;
}

}  // namespace

namespace direct_http {

long TimeoutMilliseconds(int timeoutSeconds) {
  return timeoutSeconds > 0 ? static_cast<long>(timeoutSeconds) * 1000 : 30000;
}

std::optional<Target> SplitUrl(std::string_view url) {
  if (url.empty()) return std::nullopt;
  CurlUrl parsed(curl_url());
  if (!parsed) return std::nullopt;
  // The path is taken as written: "." and ".." segments go to the server as they are.
  if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::optional<std::string> scheme = UrlPart(parsed.get(), CURLUPART_SCHEME);
  const std::optional<std::string> host = UrlPart(parsed.get(), CURLUPART_HOST);
  const std::optional<std::string> port = UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port || host->empty()) return std::nullopt;
  if (*scheme != "http" && *scheme != "https") return std::nullopt;

  Target target;
  target.https = *scheme == "https";
  target.host = *host;
  target.port = std::strtol(port->c_str(), nullptr, 10);
  target.objectName = UrlPart(parsed.get(), CURLUPART_PATH).value_or("");
  if (target.objectName.empty()) target.objectName = "/";
  // The query goes with the object name even when the path is empty.
  if (const std::optional<std::string> query = UrlPart(parsed.get(), CURLUPART_QUERY)) {
    target.objectName += "?" + *query;
  }
  // A port written in the address stays in it; a default one is left implied, so
  // that a proxy sees the address as the page gave it.
  const std::optional<std::string> givenPort = UrlPart(parsed.get(), CURLUPART_PORT);
  target.requestUrl = *scheme + "://" + target.host + (givenPort ? ":" + *givenPort : "") + target.objectName;
  // libcurl hands the host back decoded: one written with escapes of bytes that
  // no address holds ("%7F") puts together into an address libcurl refuses.
  // Such an address is as unparsable as any other.
  CurlUrl again(curl_url());
  if (!again || curl_url_set(again.get(), CURLUPART_URL, target.requestUrl.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    return std::nullopt;
  }
  return target;
}

bool HeaderCollector::Add(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    raw.clear();
    seenStatus = true;
    complete = false;
  } else if (complete) {
    return true;
  }
  if (raw.size() + line.size() > kMaxHeaderBytes) return false;
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  raw.append(line);
  raw.append(kCrLf);
  if (line.empty()) complete = true;
  return true;
}

bool IsFollowedRedirect(std::string_view rawHeaders, bool following) {
  if (!following) return false;
  const long code = StatusCode(rawHeaders);
  if (code < 300 || code > 399 || code == 304) return false;
  for (const Text& line : SplitText(rawHeaders, kCrLf)) {
    if (StartsWithIgnoringAsciiCase(line, "Location:")) return true;
  }
  return false;
}

Text FindHeaderValue(std::string_view headerText, std::string_view name) {
  for (const Text& line : SplitText(headerText, kCrLf)) {
    if (!std::string_view(line).starts_with(name)) continue;
    const std::string marker = std::string(name) + ": ";
    const std::size_t at = line.rfind(marker);
    if (at == std::string::npos) return {};
    return line.substr(at + marker.size());
  }
  return {};
}

Text BuildHeaderText(std::string_view extraHeaders, int method, std::string_view cookies, bool addDefaultHeaders,
                     bool normalize) {
  struct DefaultLine {
    std::string_view probe;
    std::string_view line;
    bool postOnly;
  };
  static constexpr std::array<DefaultLine, 6> kDefaults = {{
      {"User-Agent: ", "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n",
       false},
      {"Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n", false},
      {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312\r\n", false},
      {"Accept-Language: ", "Accept-Language: zh-cn\r\n", false},
      {"Content-Type:", "Content-Type: application/x-www-form-urlencoded\r\n", true},
      {"Cache-Control: ", "Cache-Control: no-cache\r\n", false},
  }};

  Text header;
  if (!extraHeaders.empty()) {
    header.append(extraHeaders);
    header.append(kCrLf);
  }
  if (addDefaultHeaders) {
    for (const DefaultLine& row : kDefaults) {
      if (row.postOnly && method != 1) continue;
      if (FindText(header, row.probe, 1, true) < 0) header.append(row.line);
    }
  }
  if (normalize) header = NormalizeHeaderLines(header);
  if (header.find("Connection") != Text::npos && FindHeaderValue(header, "Connection") == "keep-alive") {
    header = ReplaceAll(header, "Connection: keep-alive\r\n", "");
  }
  if (FindText(header, "Cookie:", 1, true) < 0 && !cookies.empty()) {
    if (FindText(cookies, "Cookie:", 1, true) >= 0) {
      header.append(kCrLf);
    } else {
      header.append("\r\nCookie: ");
    }
    header.append(cookies);
    header.append(kCrLf);
  }
  return header;
}

void ReadResponseHeaders(std::string_view rawHeaders, Text& statusText, Text& returnedCookies, Text& location) {
  statusText.clear();
  if (rawHeaders.size() >= 10) {
    const std::size_t end = rawHeaders.find(kCrLf, 9);
    if (end != std::string_view::npos) statusText = Text(rawHeaders.substr(9, end - 9));
  }
  // Cookies held on entry that do not end in a separator get one, so that the
  // first new cookie does not run into the last old one.
  if (!returnedCookies.empty() && !returnedCookies.ends_with("; ")) {
    returnedCookies.append(returnedCookies.ends_with(';') ? " " : "; ");
  }
  for (const Text& line : SplitText(rawHeaders, kCrLf)) {
    if (const std::optional<Text> cookie = SetCookieItem(line)) {
      returnedCookies.append(*cookie);
      returnedCookies.append("; ");
    }
    if (StartsWithIgnoringAsciiCase(line, "Location: ")) location = line.substr(10);
    PumpEvents();
  }
  if (returnedCookies.ends_with("; ")) returnedCookies.resize(returnedCookies.size() - 2);
}

Text DecodeDeclaredCharset(std::string_view body) {
  std::optional<Text> decoded = DecodeDeclared(body, DeclaredCharset(body));
  return decoded ? std::move(*decoded) : AsText(Bytes(body));
}

Text DeclaredCharset(std::string_view body) {
  const std::string_view head = body.substr(0, 1024);
  RegexMatcher matcher;
  Text declared;
  if (matcher.Execute("<meta.+?charset=[^\\w]?([-\\w]+)", head.substr(0, head.find('\0')))) {
    declared = matcher.SubMatchText(1, 1);
  }
  if (declared == "gbk" || declared == "gb2312") return {};
  return declared;
}

Text DecodeAsDeclared(Bytes body, std::string_view declared) {
  // A UTF-8 page of megabytes needs no room for a second copy.
  if (DecodesInPlace(body, declared)) return CutAtZero(GbkFromUtf8InPlace(std::move(body)));
  std::optional<Text> decoded = DecodeDeclared(body, declared);
  return decoded ? std::move(*decoded) : AsText(std::move(body));
}

}  // namespace direct_http

namespace {

// Basic credentials for the server or the proxy, set only when both the user and
// the password are given. False when libcurl refuses them.
bool SetBasicCredentials(CURL* curl, CURLoption userOption, CURLoption passwordOption, CURLoption authOption,
                         std::string_view user, std::string_view password) {
  if (user.empty() || password.empty()) return true;
  return curl_easy_setopt(curl, userOption, std::string(user).c_str()) == CURLE_OK &&
         curl_easy_setopt(curl, passwordOption, std::string(password).c_str()) == CURLE_OK &&
         curl_easy_setopt(curl, authOption, static_cast<long>(CURLAUTH_BASIC)) == CURLE_OK;
}

}  // namespace

Text DirectHttpRequest(std::string_view url, const DirectHttpOptions& options) {
  const Messages& message = Message();
  Text ignoredStatus;
  Text& statusText = options.statusText != nullptr ? *options.statusText : ignoredStatus;
  const std::string_view cookies =
      options.cookies != nullptr ? std::string_view(*options.cookies) : std::string_view();

  StagePumps pumps;

  pumps.Enter();
  const std::optional<direct_http::Target> target = direct_http::SplitUrl(RequestAddress(url));
  if (!target) {
    statusText = message.badUrl;
    return {};
  }

  pumps.Enter();
  const CurlEasy handle(curl_easy_init());
  if (!handle) {
    statusText = message.noSession;
    return {};
  }
  CURL* curl = handle.get();
  ApplyCommonOptions(curl);
  // The status text is cut from the status line at a fixed place, which only an
  // HTTP/1.x status line fits.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // The proxy is given as host and port and spoken to in plain HTTP; https
  // addresses go through it as a tunnel. Without one, no proxy from the
  // environment is used either.
  const std::string proxyUrl = options.proxy.empty() ? std::string() : "http://" + std::string(options.proxy);
  if (curl_easy_setopt(curl, CURLOPT_PROXY, proxyUrl.c_str()) != CURLE_OK) {
    statusText = message.noSession;
    return {};
  }

  // The time-out bounds resolving and connecting together, and each wait for the
  // next bytes: a transfer stalled that long ends, a slow but moving one does not.
  pumps.Enter();
  const long timeoutMs = direct_http::TimeoutMilliseconds(options.timeoutSeconds);
  if (curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs) != CURLE_OK) {
    statusText = message.noTimeouts;
    return {};
  }
  const TransferWatch watch(curl, std::chrono::milliseconds(timeoutMs));

  pumps.Enter();
  if (curl_easy_setopt(curl, CURLOPT_URL, target->requestUrl.c_str()) != CURLE_OK) {
    statusText = message.noConnection;
    return {};
  }

  pumps.Enter();
  const int method = options.method;
  const std::string methodName(MethodName(method));
  const std::string_view body = !options.bodyBytes.empty() ? options.bodyBytes : options.bodyText;
  const bool sendsBody = !body.empty() || methodName == "POST" || methodName == "PUT";
  bool requestOk = true;
  if (methodName == "HEAD") {
    requestOk = curl_easy_setopt(curl, CURLOPT_NOBODY, 1L) == CURLE_OK;
  } else if (sendsBody) {
    requestOk = curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) ==
                    CURLE_OK &&
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data()) == CURLE_OK;
    if (requestOk && methodName != "POST") {
      requestOk = curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, methodName.c_str()) == CURLE_OK;
    }
  } else if (methodName != "GET") {
    requestOk = curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, methodName.c_str()) == CURLE_OK;
  }
  if (!requestOk) {
    statusText = message.noRequest;
    return {};
  }

  // A failing setting from here to the header text leaves at once, without the
  // stage pumps.
  if (!SetBasicCredentials(curl, CURLOPT_USERNAME, CURLOPT_PASSWORD, CURLOPT_HTTPAUTH, options.userName,
                           options.password) ||
      !SetBasicCredentials(curl, CURLOPT_PROXYUSERNAME, CURLOPT_PROXYPASSWORD, CURLOPT_PROXYAUTH,
                           options.proxyUser, options.proxyPassword)) {
    statusText = message.noCredentials;
    pumps.Cancel();
    return {};
  }
  // Certificate problems are ignored on every request; the common options already
  // say so, this makes a refusal visible.
  if (curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L) != CURLE_OK) {
    statusText = message.noCertificateFlags;
    pumps.Cancel();
    return {};
  }
  // With cookies to send, cookies that a redirecting response sets are kept and
  // sent on to its target; without, libcurl neither keeps nor sends any.
  if (!cookies.empty() && curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "") != CURLE_OK) {
    statusText = message.noCookieSetting;
    pumps.Cancel();
    return {};
  }
  if (curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.noRedirect ? 0L : 1L) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects) != CURLE_OK) {
    statusText = message.noRedirectSetting;
    pumps.Cancel();
    return {};
  }

  pumps.Enter();
  const Text headerText = direct_http::BuildHeaderText(options.extraHeaders, method, cookies,
                                                       options.addDefaultHeaders, options.normalizeHeaders);
  const std::optional<CurlHeaderLines> lines = ToHeaderLines(headerText, sendsBody);
  // The header text says which encodings are acceptable; libcurl offers none of
  // its own. When the text offers some, an answer compressed with gzip or deflate
  // is still decoded, so the page comes back as text.
  const bool headersOk =
      lines && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lines->get()) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, lines->Has("Accept-Encoding") ? "" : nullptr) == CURLE_OK;
  if (!headersOk) {
    statusText = message.noHeaders;
    return {};
  }

  pumps.Enter();
  direct_http::HeaderCollector headers;
  BodySink sink;
  sink.handle = curl;
  if (!options.decodeBody) {
    sink.scan = options.bodyScan;
    sink.filter = options.bodyFilter;
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &BodySink::Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const TransferError error(curl);
  const CURLcode result = curl_easy_perform(curl);
  const bool finalResponse = headers.complete && !direct_http::IsFollowedRedirect(headers.raw, !options.noRedirect);
  if (result != CURLE_OK && !finalResponse) {
    if (sink.filter != nullptr) sink.filter->Restart();
    statusText = TransferFailure(curl, result, headers.seenStatus);
    if (options.transferError != nullptr) *options.transferError = error.Message(result);
    return {};
  }
  if (options.transferError != nullptr) options.transferError->clear();
  // The answer's headers arrived but its body did not come whole: what was read
  // is kept and the road goes on.
  if (result != CURLE_OK) statusText = message.readFailed;

  pumps.Enter();
  Text returnedCookies = options.returnedCookies != nullptr ? *options.returnedCookies : Text();
  Text location = options.location != nullptr ? *options.location : Text();
  direct_http::ReadResponseHeaders(headers.raw, statusText, returnedCookies, location);
  if (options.mergeCookies && options.cookies != nullptr && !options.cookies->empty()) {
    returnedCookies = MergeCookies(*options.cookies, returnedCookies);
  }
  if (options.responseHeaders != nullptr) *options.responseHeaders = headers.raw;
  if (options.returnedCookies != nullptr) *options.returnedCookies = returnedCookies;
  if (options.location != nullptr) *options.location = location;

  pumps.Enter();
  if (!options.decodeBody) {
    if (options.responseBody != nullptr) *options.responseBody = std::move(sink.body);
    return {};
  }
  const Text declared = direct_http::DeclaredCharset(sink.body);
  if (options.responseBody == nullptr) return direct_http::DecodeAsDeclared(std::move(sink.body), declared);
  // The raw body is wanted as well.
  std::optional<Text> decoded = DecodeDeclared(sink.body, declared);
  Text text = decoded ? std::move(*decoded) : AsText(Bytes(sink.body));
  *options.responseBody = std::move(sink.body);
  return text;
}

}  // namespace raziriz
