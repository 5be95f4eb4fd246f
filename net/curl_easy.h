#pragma once
// What every libcurl transfer of this program shares: one owner per handle, the
// safety settings, the body size limit and the stop flag.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/charset.h"
#include "text/text.h"

namespace raziriz {

// libcurl's process-wide set-up: construct once in main before any thread starts.
class CurlGlobal {
 public:
  CurlGlobal();
  ~CurlGlobal();
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
};

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaderList = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// A body larger than this is not held: the transfer stops and the body is dropped.
inline constexpr std::size_t kMaxBodyBytes = 64u * 1024 * 1024;
// The most room taken ahead from an announced body length: a server may announce
// far more than it sends.
inline constexpr std::size_t kMaxBodyReserveBytes = 4u * 1024 * 1024;
// libcurl's receive buffer per transfer (its own default is 16 KB).
inline constexpr long kReceiveBufferBytes = 256 * 1024;

// Takes a response body piece by piece, for a reader that needs only part of
// it: the body is then never held whole. `Take` gets each piece as it arrives;
// `Restart` says that what came so far is not the body after all (a redirect's
// or an interim response's, or a body dropped as too large or incomplete), so
// the filter must be as if it had been given nothing.
class BodyFilter {
 public:
  virtual ~BodyFilter() = default;
  virtual void Take(std::string_view piece) = 0;
  virtual void Restart() = 0;
};

// Collects a response body up to kMaxBodyBytes. Use `Write` as the
// CURLOPT_WRITEFUNCTION with the sink as CURLOPT_WRITEDATA. The first byte past
// the limit ends the transfer and frees the body. The body never has room for
// more than kMaxBodyBytes, and it grows so that at most half the limit is copied
// at once: holding a body costs at most the limit.
struct BodySink {
  Bytes body;
  bool tooLarge = false;
  // Optional: the transfer's handle, so that room for an announced body length
  // is taken in two steps instead of many: up to kMaxBodyReserveBytes first,
  // the whole announced length (up to the limit) once the body outgrows that.
  CURL* handle = nullptr;
  // Optional: checked for a lossless GBK form as the body grows, while each
  // piece is fresh in the cache.
  LosslessGbkScan* scan = nullptr;
  // Optional: takes the body instead of `body`, which then stays empty; the
  // size limit still holds, counted in `filtered`.
  BodyFilter* filter = nullptr;
  std::size_t filtered = 0;
  // A new response begins: drops what the body (or its filter) holds.
  void Restart();
  static std::size_t Write(char* data, std::size_t size, std::size_t count, void* sink);
};

// Request header lines for libcurl, in the order they were added.
class CurlHeaderLines {
 public:
  // Appends `line` as it is; one whose value after the colon is blank goes out
  // as "Name;", libcurl's way to send an empty header (it drops "Name:" with
  // nothing after the colon). False when the list cannot grow.
  bool Add(std::string_view line);
  // Whether an added line has the name `name`, ASCII case ignored.
  [[nodiscard]] bool Has(std::string_view name) const;
  // Adds a blank "Accept:", "Content-Type:" (only with `contentType`) and
  // "Expect:" for each that no line names: libcurl then sends none of its own,
  // so only the added lines (and Host, Content-Length, Accept-Encoding) go out.
  bool SuppressOwnDefaults(bool contentType);
  [[nodiscard]] curl_slist* get() const { return list_.get(); }

 private:
  bool AppendRaw(const std::string& line);
  CurlHeaderList list_;
  std::vector<std::string> names_;
};

// Routing of requests for one host and port to another, curl's --connect-to:
// each rule is "HOST1:PORT1:HOST2:PORT2"; an empty HOST1 or PORT1 matches any
// host or port, an empty HOST2 or PORT2 keeps the request's own. An IPv6
// address stands in brackets ("[::1]"). The request keeps its address, so the
// Host header, cookies and TLS name stay the site's own.
//
// The error in `rule` in words ("PORT1 is not a port number"), empty when valid.
[[nodiscard]] std::string ConnectToRuleError(std::string_view rule);
// Makes every later transfer of the process follow `rules` (checked with
// ConnectToRuleError by the caller). Call at start-up, before any transfer or
// thread starts; an empty list routes nothing.
void SetConnectToRules(const std::vector<std::string>& rules);

// Sets on `handle` what every transfer here needs: http and https only (also on
// redirects), certificate and host checks off, gzip and deflate decoded, the
// process-wide DNS and TLS session cache (connections are never shared between
// handles), and a progress callback that aborts the transfer once the calling
// thread's stop flag is set (and a stall once a TransferWatch is hooked in).
void ApplyCommonOptions(CURL* handle);

// libcurl's words for a transfer on `handle` that ended with `code` (not
// CURLE_OK): the detailed message in `errorBuffer` (its CURLOPT_ERRORBUFFER; may
// be null) when libcurl wrote one, else curl_easy_strerror's, with the system's
// reason ("Connection refused") added when libcurl recorded one its words lack.
[[nodiscard]] std::string CurlErrorText(CURL* handle, CURLcode code, const char* errorBuffer);

// libcurl's own words for how a transfer ended: hooks a buffer into `handle` as
// its CURLOPT_ERRORBUFFER while it lives, so that the detailed message ("Could
// not resolve host: v.qq.com", "Failed to connect to 127.0.0.1 port 1 after 0 ms:
// Connection refused") can be read after the transfer.
class TransferError {
 public:
  explicit TransferError(CURL* handle);
  ~TransferError();
  TransferError(const TransferError&) = delete;
  TransferError& operator=(const TransferError&) = delete;

  // The message for a transfer that ended with `code` (CurlErrorText). A transfer ended by the
  // progress callback reads "stopped" when the thread's stop flag is set and as
  // a time-out otherwise (TransferWatch ends stalled transfers that way). Empty
  // for CURLE_OK.
  [[nodiscard]] std::string Message(CURLcode code) const;

 private:
  CURL* handle_;
  char buffer_[CURL_ERROR_SIZE] = {};
};

// Bounds the waits of one transfer on `handle`: once connected (the connect
// itself is bounded by CURLOPT_CONNECTTIMEOUT), a transfer that moves no byte in
// either direction for `stallLimit` is aborted (CURLE_ABORTED_BY_CALLBACK), about
// a second after the limit at the latest, however many bytes came before. A slow
// transfer that keeps moving runs to its end. Hooks itself into the handle's
// progress callbacks (set by ApplyCommonOptions first) while it lives.
class TransferWatch {
 public:
  TransferWatch(CURL* handle, std::chrono::milliseconds stallLimit);
  ~TransferWatch();
  TransferWatch(const TransferWatch&) = delete;
  TransferWatch& operator=(const TransferWatch&) = delete;

  // libcurl's callbacks: the progress one (also the stop flag's) and the one
  // called when a request is about to go out on a connection.
  static int Progress(void* watch, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal,
                      curl_off_t upNow);
  static int Prerequest(void* watch, char* primaryIp, char* localIp, int primaryPort, int localPort);

 private:
  using Clock = std::chrono::steady_clock;
  CURL* handle_;
  std::chrono::milliseconds stallLimit_;
  bool connected_ = false;
  curl_off_t down_ = 0;
  curl_off_t up_ = 0;
  Clock::time_point lastMove_;
};

}  // namespace raziriz
