#pragma once
// A hostile HTTP server on 127.0.0.1 for tests: every connection gets the answer
// of one fault case (a stall, a cut body, a broken encoding, an endless header, a
// bomb...) whatever path it asks for. Written on raw sockets, so it can break the
// protocol where a real server never would. Started by its constructor on a free
// port; stopped and joined by its destructor, which never waits longer than a
// connection's next poll (50 ms), whatever a case is doing.
//
// Big answers are streamed from small buffers: serving the 100 MiB body or the
// 20 MB page holds a few hundred KB, the gzip bomb holds its 1.6 MB of gzip.

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace raziriz::testing {

enum class FaultCase {
  NeverAnswers,       // reads the request, sends nothing, holds the connection
  StallMidBody,       // headers and the page, announcing more, then holds
  CloseMidBody,       // headers and the page, announcing more, then closes
  MalformedChunk,     // chunked: the page as one chunk, then a chunk size that is no number
  CorruptGzip,        // "Content-Encoding: gzip": a gzip header and then garbage
  GzipBomb,           // "Content-Encoding: gzip": 1.6 MB expanding to 1.5 GiB of zeros
  HugeContentLength,  // "Content-Length" of 10 GB, the page, then closes
  ManyHeaderLines,    // 200,000 header lines before a short body
  HugeHeaderLine,     // one header line of 10 MB
  RedirectLoop,       // 302 to the path asked for, forever
  RedirectToFile,     // 302 to "file:///etc/passwd"
  RedirectToFtp,      // 302 to "ftp://" on the trap listener
  HugeBody,           // 100 MiB body with its Content-Length
  StartMarkerFlood,   // a 20 MB page of the flood marker repeated, no end marker
  RandomBytes,        // 5 MB of random bytes as text/html
  // Pages whose meta tag lies about their bytes, each ending in a character of
  // the declared charset cut short.
  Gb2312PageHoldsUtf8,    // declares "GB2312", holds UTF-8
  Utf8PageHoldsGbk,       // declares "utf-8", holds GBK
  Utf8PageHoldsRandom,    // declares "utf-8", holds random bytes
  Gb2312PageHoldsRandom,  // declares "GB2312", holds random bytes
  HugePng,                // a PNG whose header declares 60,000 x 60,000 pixels
  HugeJpeg,               // a JPEG whose header declares 60,000 x 60,000 pixels
};

// Every case, in the order above.
[[nodiscard]] std::span<const FaultCase> AllFaultCases();
// The case's name as written above ("StallMidBody"), for test output.
[[nodiscard]] std::string_view FaultCaseName(FaultCase fault);

// Sizes the cases use, for tests that check how much arrived.
inline constexpr std::size_t kHugeBodyBytes = 100u * 1024 * 1024;
inline constexpr std::size_t kFloodBytes = 20u * 1000 * 1000;
inline constexpr std::size_t kRandomBytes = 5u * 1000 * 1000;
inline constexpr std::size_t kGzipBombExpandedBytes = 1536u * 1024 * 1024;
inline constexpr unsigned long long kHugeContentLength = 10ull * 1000 * 1000 * 1000;
inline constexpr int kManyHeaderLines = 200000;
inline constexpr std::size_t kHugeHeaderLineBytes = 10u * 1000 * 1000;
inline constexpr int kHugePictureSide = 60000;

// The bytes of the gzip bomb: a valid gzip stream (CRC and length included) of
// kGzipBombExpandedBytes zero bytes, built once per process without ever holding
// the expanded bytes.
[[nodiscard]] const std::string& GzipBombBytes();
// The whole body of a case that sends a fixed page of a few KB: the four charset
// pages and the two pictures (headers a decoder reads up to the size, and a few
// bytes of picture data). Empty for every other case.
[[nodiscard]] std::string ServedBody(FaultCase fault);

class FaultServer {
 public:
  explicit FaultServer(FaultCase fault);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  // Connections accepted from now on get this case's answer.
  void Serve(FaultCase fault);
  // Connections accepted from now on get the page (SetPage) whole in a plain
  // answer with its length, until the next Serve: a client's next call after
  // a fault, on the same address.
  void ServeWholePage();
  // The body of the cases that carry a page (StallMidBody, CloseMidBody,
  // MalformedChunk, HugeContentLength): it arrives whole, the fault follows.
  // A small HTML page by default.
  void SetPage(std::string page);
  // The text StartMarkerFlood repeats: the start marker of the reader under test
  // (`<div class="focus">` by default).
  void SetFloodMarker(std::string marker);

  [[nodiscard]] int port() const;
  // "http://127.0.0.1:PORT" (no trailing slash).
  [[nodiscard]] std::string BaseUrl() const;
  // Connections the main listener accepted so far.
  [[nodiscard]] int Connections() const;
  // Connections that reached the trap: a second listener that only the ftp
  // redirect names. Anything but 0 means a client followed it.
  [[nodiscard]] int TrapConnections() const;
  [[nodiscard]] int TrapPort() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace raziriz::testing
