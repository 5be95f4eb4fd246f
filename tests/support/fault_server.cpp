/*
 * Serves one chosen fault per connection on a loopback port. The constructor opens the main
 * listener and the trap listener, then an acceptor thread polls both. Trap connections are counted
 * and closed at once; each main connection gets its own thread holding a copy of the current
 * Assignment. That thread reads the request head through Connection, lets Answer write the fault
 * the copy names, and ends with Finish. Serve, ServeWholePage, SetPage and SetFloodMarker change
 * the shared Assignment under the mutex, so only connections accepted afterwards see the change.
 * ServedBody and GzipBombBytes build the fixed answers, and tests can call them to compare what
 * arrived.
 */
#include "tests/support/fault_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace raziriz::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Kept in the enum's order, since AllFaultCases hands out this array as it stands. A new FaultCase
// must be added here, in FaultCaseName and in Answer's switch, and in ServedBody if its body is
// fixed.
constexpr std::array kAllCases = {
    FaultCase::NeverAnswers,
    FaultCase::StallMidBody,
    FaultCase::CloseMidBody,
    FaultCase::MalformedChunk,
    FaultCase::CorruptGzip,
    FaultCase::GzipBomb,
    FaultCase::HugeContentLength,
    FaultCase::ManyHeaderLines,
    FaultCase::HugeHeaderLine,
    FaultCase::RedirectLoop,
    FaultCase::RedirectToFile,
    FaultCase::RedirectToFtp,
    FaultCase::HugeBody,
    FaultCase::StartMarkerFlood,
    FaultCase::RandomBytes,
    FaultCase::Gb2312PageHoldsUtf8,
    FaultCase::Utf8PageHoldsGbk,
    FaultCase::Utf8PageHoldsRandom,
    FaultCase::Gb2312PageHoldsRandom,
    FaultCase::HugePng,
    FaultCase::HugeJpeg,
};

// How long one poll waits before the stop flag is looked at again.
constexpr int kPollMs = 50;
// No connection is served longer than this, whatever the client does: the
// server always ends even if nobody stops it.
constexpr auto kConnectionLimit = 120s;
// The size of the pieces big answers are streamed in.
constexpr std::size_t kStreamPiece = 256 * 1024;

// Owns one file descriptor and closes it on destruction; -1 means nothing is owned. It is
// move-only, so exactly one owner closes each socket.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  // The moved-from object is left holding -1, so its destructor closes nothing.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      // Closes the descriptor held before taking the other one, so reassigning a listener in the
      // constructor leaks nothing.
      if (fd_ >= 0) close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// A listening socket on 127.0.0.1 and a free port.
Fd Listen(int& port) {
  // The address is left zeroed apart from family and host, so the port is 0 and the kernel picks a
  // free one; getsockname below reads it back.
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // Any failing step throws; the Fd then goes out of scope and closes whatever socket was made.
  if (fd.get() < 0 || bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd.get(), 64) != 0 || getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("fault server could not listen");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Deterministic bytes that look random (splitmix64): the same seed, the same bytes.
class RandomStream {
 public:
  explicit RandomStream(std::uint64_t seed) : state_(seed) {}
  void Fill(std::string& out, std::size_t count) {
    // Fill replaces the content of out instead of appending, so Stream can reuse one piece buffer.
    out.clear();
    out.reserve(count);
    while (out.size() < count) {
      // Each call advances the state once and yields 8 bytes, lowest byte first. Calling Fill
      // again on the same object continues the sequence rather than restarting it, which Stream
      // relies on for RandomBytes.
      std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      for (int i = 0; i < 8 && out.size() < count; ++i) out.push_back(static_cast<char>((z >> (8 * i)) & 0xFF));
    }
  }

 private:
  std::uint64_t state_;
};

// Different seeds (3, 11, 12, and 5 in RandomBytes) keep the random bodies of different cases
// apart while each stays the same from run to run.
std::string RandomText(std::uint64_t seed, std::size_t count) {
  std::string out;
  RandomStream(seed).Fill(out, count);
  return out;
}

void PutBigEndian32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void PutLittleEndian32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Writes one PNG chunk: the length counts the data only, while the CRC covers the type followed by
// the data, hence the joined string.
void PutPngChunk(std::string& out, std::string_view type, std::string_view data) {
  PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type) + std::string(data);
  out += typed;
  const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  PutBigEndian32(out, static_cast<std::uint32_t>(crc));
}

// Appends paragraphs until the page holds at least 1000 bytes, then closes the tags.
std::string DefaultPage() {
  std::string page = "<html><head><title>fault</title></head><body>\n";
  while (page.size() < 1000) page += "<p>This page is served by the fault server.</p>\n";
  page += "</body></html>\n";
  return page;
}

// A page that declares `charset` in a meta tag and holds `body` after it.
std::string DeclaredPage(std::string_view charset, std::string_view body) {
  // Nothing is appended after the body, so whatever bytes end the body also end the page.
  return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + std::string(charset) +
         "\"></head><body>" + std::string(body);
}

std::string Repeat(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// What one connection needs to know, copied when it is accepted.
struct Assignment {
  FaultCase fault;
  bool wholePage = false;  // a plain answer instead of the fault
  std::string page;
  std::string floodMarker;
  // Filled in by the constructor and never changed; only RedirectToFtp reads it.
  int trapPort;
};

// One connection: a non-blocking socket written and read with short polls, so
// that the stop flag ends whatever the case is doing.
class Connection {
 public:
  // The 120 s deadline starts at accept time and bounds every wait in this class, including
  // HoldUntilClosed.
  Connection(Fd fd, const std::atomic<bool>& stop)
      : fd_(std::move(fd)), stop_(stop), deadline_(Clock::now() + kConnectionLimit) {
    // Non-blocking I/O plus the 50 ms polls let every loop look at Over() regularly instead of
    // blocking in recv or send.
    fcntl(fd_.get(), F_SETFL, fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
    const int on = 1;
    // Turns off Nagle's delay, so a small write such as the first chunk of MalformedChunk goes out
    // at once rather than waiting to be joined with the next write.
    setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  }

  // True once the server is stopping or this connection has reached its 120 s limit; every loop
  // below ends on it.
  [[nodiscard]] bool Over() const { return stop_.load() || Clock::now() > deadline_; }

  // The request head, up to its blank line; empty when the client left first.
  std::string ReadRequestHead() {
    std::string head;
    char buffer[4096];
    // Stops at the first blank line or at 64 KiB, so a client that never ends its head cannot grow
    // this string without bound.
    while (!Over() && head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
      pollfd ready{fd_.get(), POLLIN, 0};
      if (poll(&ready, 1, kPollMs) <= 0) continue;
      const ssize_t n = recv(fd_.get(), buffer, sizeof(buffer), 0);
      // A head the client closed before sending comes back empty, and the acceptor's thread then
      // answers nothing.
      if (n == 0) return {};
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return {};
      }
      head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
  }

  // False once the client is gone or the server stops.
  bool Send(std::string_view data) {
    while (!data.empty()) {
      if (Over()) return false;
      pollfd ready{fd_.get(), POLLOUT, 0};
      if (poll(&ready, 1, kPollMs) <= 0) continue;
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
      // would end the test process.
      const ssize_t n = send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return false;
      }
      // Partial writes are normal on a non-blocking socket; the loop goes on with the bytes that
      // are left.
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Sends `total` bytes made by `fill(piece, size)` piece by piece.
  template <typename Fill>
  bool Stream(std::size_t total, Fill fill) {
    std::string piece;
    for (std::size_t sent = 0; sent < total;) {
      // Example: 10,000,000 bytes go out as 38 full pieces of 262,144 bytes and a last piece of
      // 38,528.
      const std::size_t size = std::min(kStreamPiece, total - sent);
      fill(piece, size);
      if (!Send(piece)) return false;
      sent += size;
    }
    return true;
  }

  // Keeps the connection open, reading and dropping whatever comes, until the
  // client closes it or the server stops.
  void HoldUntilClosed() { WaitForClose(deadline_); }

  // Sleeps in 5 ms steps so a stop or the deadline cuts the pause short.
  void Pause(std::chrono::milliseconds length) {
    const auto until = Clock::now() + length;
    while (!Over() && Clock::now() < until) std::this_thread::sleep_for(5ms);
  }

  // Ends the answer in order: the end of the data goes out, and the socket is
  // closed only once the client has closed its side (or after two seconds), so
  // that a close with unread bytes never resets what was sent.
  void Finish() {
    // Half-closing sends EOF after the last byte while still letting the client's bytes be read
    // and dropped by WaitForClose.
    shutdown(fd_.get(), SHUT_WR);
    WaitForClose(Clock::now() + 2s);
  }

 private:
  // Reads and discards input until EOF, a real error, the given time, or Over(). EAGAIN and EINTR
  // only lead to another poll.
  void WaitForClose(Clock::time_point until) {
    char buffer[4096];
    while (!Over() && Clock::now() < until) {
      pollfd ready{fd_.get(), POLLIN, 0};
      if (poll(&ready, 1, kPollMs) <= 0) continue;
      const ssize_t n = recv(fd_.get(), buffer, sizeof(buffer), 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
  }

  Fd fd_;
  const std::atomic<bool>& stop_;
  Clock::time_point deadline_;
};

// Every answer asks the client to close afterwards. Each line in headers must already end in CRLF,
// because this function adds only Connection and the blank line.
std::string Head(std::string_view status, std::string_view headers) {
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(headers) + "Connection: close\r\n\r\n";
}

// The extra headers in `more` must end in CRLF, as Head expects.
std::string Head200(std::string_view contentType, std::size_t length, std::string_view more = {}) {
  return Head("200 OK", "Content-Type: " + std::string(contentType) + "\r\nContent-Length: " + std::to_string(length) +
                            "\r\n" + std::string(more));
}

std::string Redirect(std::string_view location) {
  return Head("302 Found", "Location: " + std::string(location) + "\r\nContent-Length: 0\r\n");
}

// The request target of a request head ("/x?y=1"), "/" when it has none.
std::string RequestTarget(const std::string& head) {
  // Example: "GET /x?y=1 HTTP/1.1\r\n..." has its first space after GET and its second before
  // HTTP, which gives "/x?y=1".
  const std::size_t first = head.find(' ');
  if (first == std::string::npos) return "/";
  const std::size_t second = head.find(' ', first + 1);
  if (second == std::string::npos) return "/";
  return head.substr(first + 1, second - first - 1);
}

// A page that declares one charset and holds another (or random bytes), ending
// in a character of the declared charset cut short, as a cut transfer leaves it.
std::string CharsetLie(FaultCase fault) {
  // "海报标题" in UTF-8 and in GBK.
  constexpr std::string_view kUtf8Text = "\xE6\xB5\xB7\xE6\x8A\xA5\xE6\xA0\x87\xE9\xA2\x98";
  constexpr std::string_view kGbkText = "\xBA\xA3\xB1\xA8\xB1\xEA\xCC\xE2";
  constexpr std::string_view kCutGb2312 = "</p>\xB0";
  constexpr std::string_view kCutUtf8 = "</p>\xE6\xB5";
  // The UTF-8 text is 12 bytes and the GBK text 8, so the repeated bodies are 6000 and 4000 bytes
  // before the cut character. The random bodies are 64 KiB.
  switch (fault) {
    case FaultCase::Gb2312PageHoldsUtf8:
      return DeclaredPage("GB2312", Repeat(kUtf8Text, 500) + std::string(kCutGb2312));
    case FaultCase::Utf8PageHoldsGbk:
      return DeclaredPage("utf-8", Repeat(kGbkText, 500) + std::string(kCutUtf8));
    case FaultCase::Utf8PageHoldsRandom:
      return DeclaredPage("utf-8", RandomText(11, 64 * 1024) + std::string(kCutUtf8));
    // Reached for Gb2312PageHoldsRandom; ServedBody sends no other case here.
    default:
      return DeclaredPage("GB2312", RandomText(12, 64 * 1024) + std::string(kCutGb2312));
  }
}

void Answer(Connection& connection, const Assignment& job, const std::string& target) {
  const std::string& page = job.page;
  // ServeWholePage overrides the fault: the page goes out whole with its true length, and Finish
  // then closes cleanly.
  if (job.wholePage) {
    (void)connection.Send(Head200("text/html", page.size()) + page);
    return;
  }
  switch (job.fault) {
    case FaultCase::NeverAnswers:
      connection.HoldUntilClosed();
      return;
    case FaultCase::StallMidBody:
      // Announces 1000 bytes more than it sends, then waits until the client gives up or the 120 s
      // limit ends it.
      if (connection.Send(Head200("text/html", page.size() + 1000) + page)) connection.HoldUntilClosed();
      return;
    case FaultCase::CloseMidBody:
      (void)connection.Send(Head200("text/html", page.size() + 1000) + page);
      return;
    case FaultCase::MalformedChunk: {
      char size[32];
      // The chunk size is written in hex: a page of 1000 bytes gives "3e8".
      std::snprintf(size, sizeof(size), "%zx\r\n", page.size());
      if (!connection.Send(Head("200 OK", "Content-Type: text/html\r\nTransfer-Encoding: chunked\r\n") + size + page +
                           "\r\n")) {
        return;
      }
      // The good chunk is read on its own before the bad one comes.
      connection.Pause(100ms);
      (void)connection.Send("zz-not-a-size\r\nrest\r\n0\r\n\r\n");
      return;
    }
    case FaultCase::CorruptGzip: {
      const std::string body = std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03", 10) + RandomText(3, 4096);
      (void)connection.Send(Head200("text/html", body.size(), "Content-Encoding: gzip\r\n") + body);
      return;
    }
    case FaultCase::GzipBomb: {
      const std::string& bomb = GzipBombBytes();
      // The small head goes out first and the large body in a second Send. A failed head skips the
      // body.
      if (connection.Send(Head200("text/html", bomb.size(), "Content-Encoding: gzip\r\n"))) (void)connection.Send(bomb);
      return;
    }
    case FaultCase::HugeContentLength:
      (void)connection.Send(
          Head("200 OK", "Content-Type: text/html\r\nContent-Length: " + std::to_string(kHugeContentLength) + "\r\n") +
          page);
      return;
    case FaultCase::ManyHeaderLines: {
      if (!connection.Send("HTTP/1.1 200 OK\r\n")) return;
      std::string lines;
      char line[40];
      // Each line is 19 bytes, so a batch goes out after 13,798 lines (262,162 bytes). The last
      // index, 199,999, still fits the six digits.
      for (int i = 0; i < kManyHeaderLines; ++i) {
        std::snprintf(line, sizeof(line), "X-Fault-%06d: x\r\n", i);
        lines += line;
        if (lines.size() >= kStreamPiece || i + 1 == kManyHeaderLines) {
          if (!connection.Send(lines)) return;
          lines.clear();
        }
      }
      (void)connection.Send("Content-Length: 2\r\nConnection: close\r\n\r\nok");
      return;
    }
    case FaultCase::HugeHeaderLine: {
      if (!connection.Send("HTTP/1.1 200 OK\r\nX-Huge: ")) return;
      if (!connection.Stream(kHugeHeaderLineBytes,
                             [](std::string& piece, std::size_t size) { piece.assign(size, 'h'); })) {
        return;
      }
      (void)connection.Send("\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
      return;
    }
    case FaultCase::RedirectLoop:
      (void)connection.Send(Redirect(target));
      return;
    case FaultCase::RedirectToFile:
      (void)connection.Send(Redirect("file:///etc/passwd"));
      return;
    case FaultCase::RedirectToFtp:
      (void)connection.Send(Redirect("ftp://127.0.0.1:" + std::to_string(job.trapPort) + "/x"));
      return;
    case FaultCase::HugeBody: {
      if (!connection.Send(Head200("text/html", kHugeBodyBytes))) return;
      // 18,725 copies of the 14-byte paragraph give 262,150 bytes, cut to one full piece. Each
      // piece is a prefix of this filler, so 100 MiB goes out as 400 pieces.
      const std::string filler = Repeat("<p>filler</p>\n", kStreamPiece / 14 + 1).substr(0, kStreamPiece);
      (void)connection.Stream(kHugeBodyBytes,
                              [&filler](std::string& piece, std::size_t size) { piece.assign(filler, 0, size); });
      return;
    }
    case FaultCase::StartMarkerFlood: {
      if (!connection.Send(Head200("text/html", kFloodBytes))) return;
      const std::string& marker = job.floodMarker;
      // Holds at least one piece plus one marker. Example with the 19-byte default marker: 262,144
      // / 19 + 2 gives 13,799 copies, 262,181 bytes. max(…, 1) keeps an empty marker from dividing
      // by zero.
      const std::string run = Repeat(marker, kStreamPiece / std::max<std::size_t>(marker.size(), 1) + 2);
      // Each piece starts where the last one ended in the run of markers.
      std::size_t offset = 0;
      (void)connection.Stream(kFloodBytes, [&](std::string& piece, std::size_t size) {
        piece.assign(run, offset, size);
        // Example: after the first full piece the offset becomes 262,144 % 19 = 1. The next piece
        // starts one byte into a marker and continues the run without a seam.
        offset = (offset + size) % std::max<std::size_t>(marker.size(), 1);
      });
      return;
    }
    case FaultCase::RandomBytes: {
      if (!connection.Send(Head200("text/html", kRandomBytes))) return;
      // One generator serves every piece, so the 5,000,000 bytes form one continuous seeded
      // stream.
      RandomStream random(5);
      (void)connection.Stream(kRandomBytes,
                              [&random](std::string& piece, std::size_t size) { random.Fill(piece, size); });
      return;
    }
    case FaultCase::Gb2312PageHoldsUtf8:
    case FaultCase::Utf8PageHoldsGbk:
    case FaultCase::Utf8PageHoldsRandom:
    case FaultCase::Gb2312PageHoldsRandom: {
      const std::string body = ServedBody(job.fault);
      (void)connection.Send(Head200("text/html", body.size()) + body);
      return;
    }
    case FaultCase::HugePng:
    case FaultCase::HugeJpeg: {
      const std::string body = ServedBody(job.fault);
      (void)connection.Send(Head200(job.fault == FaultCase::HugePng ? "image/png" : "image/jpeg", body.size()) + body);
      return;
    }
  }
}

}  // namespace

// The span views the static array, so it stays valid for the whole process.
std::span<const FaultCase> AllFaultCases() { return kAllCases; }

std::string_view FaultCaseName(FaultCase fault) {
  switch (fault) {
    case FaultCase::NeverAnswers:
      return "NeverAnswers";
    case FaultCase::StallMidBody:
      return "StallMidBody";
    case FaultCase::CloseMidBody:
      return "CloseMidBody";
    case FaultCase::MalformedChunk:
      return "MalformedChunk";
    case FaultCase::CorruptGzip:
      return "CorruptGzip";
    case FaultCase::GzipBomb:
      return "GzipBomb";
    case FaultCase::HugeContentLength:
      return "HugeContentLength";
    case FaultCase::ManyHeaderLines:
      return "ManyHeaderLines";
    case FaultCase::HugeHeaderLine:
      return "HugeHeaderLine";
    case FaultCase::RedirectLoop:
      return "RedirectLoop";
    case FaultCase::RedirectToFile:
      return "RedirectToFile";
    case FaultCase::RedirectToFtp:
      return "RedirectToFtp";
    case FaultCase::HugeBody:
      return "HugeBody";
    case FaultCase::StartMarkerFlood:
      return "StartMarkerFlood";
    case FaultCase::RandomBytes:
      return "RandomBytes";
    case FaultCase::Gb2312PageHoldsUtf8:
      return "Gb2312PageHoldsUtf8";
    case FaultCase::Utf8PageHoldsGbk:
      return "Utf8PageHoldsGbk";
    case FaultCase::Utf8PageHoldsRandom:
      return "Utf8PageHoldsRandom";
    case FaultCase::Gb2312PageHoldsRandom:
      return "Gb2312PageHoldsRandom";
    case FaultCase::HugePng:
      return "HugePng";
    case FaultCase::HugeJpeg:
      return "HugeJpeg";
  }
  // Reached only for a value outside the enum.
  return "?";
}

// The static local is built once, on the first call, and concurrent first calls wait for that one
// build. The constructor and Serve call this ahead of time, so a connection never waits for the
// build.
const std::string& GzipBombBytes() {
  // Deflating 1.5 GiB takes many seconds, so one compressed MiB of zeros is
  // repeated instead. Each copy comes from a fresh compressor ended by a full
  // flush: it refers to nothing before it and ends on a byte boundary without
  // the last-block bit, so the copies chain into one valid deflate stream.
  static const std::string bomb = [] {
    constexpr std::size_t kPiece = 1024 * 1024;
    const std::string zeros(kPiece, '\0');
    auto deflatePiece = [](std::string_view input, int flush) {
      z_stream stream{};
      std::string out;
      // The negative window size asks zlib for raw deflate with no zlib wrapper; the gzip header
      // and trailer are written by hand below. If setup fails, the piece is empty.
      if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
      // deflateBound plus a margin leaves room for the whole output in one deflate call, so
      // nothing stays inside the compressor.
      out.resize(deflateBound(&stream, input.size()) + 64);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
      stream.avail_in = static_cast<uInt>(input.size());
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, flush);
      out.resize(out.size() - stream.avail_out);
      deflateEnd(&stream);
      return out;
    };
    const std::string piece = deflatePiece(zeros, Z_FULL_FLUSH);
    const std::string last = deflatePiece({}, Z_FINISH);
    // 1536 MiB / 1 MiB gives 1536 copies of the compressed MiB.
    const std::size_t copies = kGzipBombExpandedBytes / kPiece;
    const uLong pieceCrc = crc32(0L, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(kPiece));
    uLong crc = 0;
    std::string out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    out.reserve(10 + piece.size() * copies + last.size() + 8);
    for (std::size_t i = 0; i < copies; ++i) {
      out += piece;
      // Joins the CRC of one more MiB of zeros onto the running CRC without reading the expanded
      // bytes again.
      crc = crc32_combine(crc, pieceCrc, static_cast<z_off_t>(kPiece));
    }
    // The empty piece ended with Z_FINISH gives the final block that closes the deflate stream.
    out += last;
    PutLittleEndian32(out, static_cast<std::uint32_t>(crc));
    // The gzip trailer keeps the size modulo 2^32. 1,610,612,736 is below that, so the mask
    // changes nothing here.
    PutLittleEndian32(out, static_cast<std::uint32_t>(kGzipBombExpandedBytes & 0xFFFFFFFFu));
    return out;
  }();
  return bomb;
}

namespace {

std::string HugePngBytes() {
  std::string png("\x89PNG\r\n\x1A\n", 8);
  std::string header;
  // Width and then height, both kHugePictureSide, big-endian as PNG wants.
  PutBigEndian32(header, kHugePictureSide);
  PutBigEndian32(header, kHugePictureSide);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  PutPngChunk(png, "IHDR", header);
  // One short row of picture data, far less than the header promises.
  const std::string row(16, '\0');
  // A 16-byte row is far less than 60,000 × 60,000 RGB pixels need, so a decoder that trusts the
  // header runs out of data.
  std::string compressed(compressBound(row.size()), '\0');
  uLongf length = compressed.size();
  compress(reinterpret_cast<Bytef*>(compressed.data()), &length, reinterpret_cast<const Bytef*>(row.data()),
           row.size());
  compressed.resize(length);
  PutPngChunk(png, "IDAT", compressed);
  PutPngChunk(png, "IEND", {});
  return png;
}

std::string HugeJpegBytes() {
  std::string jpeg("\xFF\xD8", 2);
  // One quantisation table of ones.
  jpeg += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
  // Baseline frame: 8 bits, height and width, one grey component.
  jpeg += std::string("\xFF\xC0\x00\x0B\x08", 5);
  // Height and then width as two bytes each, high byte first: 60,000 gives 234 and 96.
  jpeg.push_back(static_cast<char>(kHugePictureSide >> 8));
  jpeg.push_back(static_cast<char>(kHugePictureSide & 0xFF));
  jpeg.push_back(static_cast<char>(kHugePictureSide >> 8));
  jpeg.push_back(static_cast<char>(kHugePictureSide & 0xFF));
  jpeg += std::string("\x01\x01\x11\x00", 4);
  // The scan (the standard Huffman tables are assumed) with a few bytes of data.
  jpeg += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) + std::string(16, '\0');
  jpeg += std::string("\xFF\xD9", 2);
  return jpeg;
}

}  // namespace

// Builds the body fresh on each call. Answer and tests reach the same bytes because each builder
// is deterministic.
std::string ServedBody(FaultCase fault) {
  switch (fault) {
    case FaultCase::Gb2312PageHoldsUtf8:
    case FaultCase::Utf8PageHoldsGbk:
    case FaultCase::Utf8PageHoldsRandom:
    case FaultCase::Gb2312PageHoldsRandom:
      return CharsetLie(fault);
    case FaultCase::HugePng:
      return HugePngBytes();
    case FaultCase::HugeJpeg:
      return HugeJpegBytes();
    default:
      return {};
  }
}

// Server state shared by the public methods, the acceptor thread and the connection threads. The
// atomics are read without the lock; the assignment and the thread list need the mutex.
struct FaultServer::Impl {
  Fd listener;
  Fd trap;
  int port = 0;
  int trapPort = 0;
  std::atomic<bool> stop{false};
  // Counts every accepted main connection, including ones that close before sending a head.
  std::atomic<int> connections{0};
  std::atomic<int> trapConnections{0};
  mutable std::mutex mutex;  // guards the assignment and the connection threads
  Assignment assignment;
  // Connection threads pile up here until the destructor joins them; nothing removes finished ones
  // earlier.
  std::vector<std::thread> served;
  std::thread acceptor;

  void Accept() {
    while (!stop.load()) {
      // One poll watches both listeners, so trap connections are noticed without a second thread.
      std::array<pollfd, 2> ready{{{listener.get(), POLLIN, 0}, {trap.get(), POLLIN, 0}}};
      if (poll(ready.data(), ready.size(), kPollMs) <= 0) continue;
      if ((ready[1].revents & POLLIN) != 0) {
        // The trap socket is closed as soon as caught leaves this block; only the count remains.
        Fd caught(accept4(trap.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (caught.get() >= 0) ++trapConnections;
      }
      if ((ready[0].revents & POLLIN) == 0) continue;
      Fd client(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client.get() < 0) continue;
      ++connections;
      // Held while the assignment is copied and the thread is added, so a concurrent Serve or
      // SetPage is seen either whole or not at all.
      const std::lock_guard lock(mutex);
      // The client socket moves into the thread, and job is a copy taken now, under the lock.
      served.emplace_back([this, client = std::move(client), job = assignment]() mutable {
        Connection connection(std::move(client), stop);
        const std::string head = connection.ReadRequestHead();
        if (head.empty()) return;
        Answer(connection, job, RequestTarget(head));
        // Runs after every answer, so each one ends with a half-close and a short wait for the
        // client to close.
        connection.Finish();
      });
    }
  }
};

FaultServer::FaultServer(FaultCase fault) : impl_(std::make_unique<Impl>()) {
  impl_->listener = Listen(impl_->port);
  impl_->trap = Listen(impl_->trapPort);
  // Fields in Assignment order: fault, wholePage, page, floodMarker, trapPort. It is set before
  // the acceptor starts, so no lock is needed yet.
  impl_->assignment = {fault, false, DefaultPage(), "<div class=\"focus\">", impl_->trapPort};
  // Builds the bomb before any connection, so the first GzipBomb answer does not wait for it.
  if (fault == FaultCase::GzipBomb) (void)GzipBombBytes();
  // Started last, once both listeners and the assignment exist.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->Accept(); });
}

FaultServer::~FaultServer() {
  // Each connection looks at this flag at least every 50 ms poll, so the joins below end soon
  // after it is set.
  impl_->stop = true;
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  // The acceptor is gone: nobody adds threads any more.
  for (std::thread& thread : impl_->served) {
    // Each thread either has returned already or returns at its next look at the stop flag.
    if (thread.joinable()) thread.join();
  }
}

void FaultServer::Serve(FaultCase fault) {
  // Builds the bomb before taking the lock, so the long first build never holds up the acceptor.
  if (fault == FaultCase::GzipBomb) (void)GzipBombBytes();
  const std::lock_guard lock(impl_->mutex);
  impl_->assignment.fault = fault;
  // Resetting wholePage makes Serve end a ServeWholePage; the page and flood marker stay as they
  // were.
  impl_->assignment.wholePage = false;
}

void FaultServer::ServeWholePage() {
  const std::lock_guard lock(impl_->mutex);
  // Keeps the current fault, so the next Serve or a later connection after it can go back to it.
  impl_->assignment.wholePage = true;
}

void FaultServer::SetPage(std::string page) {
  const std::lock_guard lock(impl_->mutex);
  impl_->assignment.page = std::move(page);
}

void FaultServer::SetFloodMarker(std::string marker) {
  const std::lock_guard lock(impl_->mutex);
  impl_->assignment.floodMarker = std::move(marker);
}

int FaultServer::port() const { return impl_->port; }

std::string FaultServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// Read without the lock, so a connection accepted at the same moment may or may not be counted
// yet.
int FaultServer::Connections() const { return impl_->connections.load(); }

int FaultServer::TrapConnections() const { return impl_->trapConnections.load(); }

int FaultServer::TrapPort() const { return impl_->trapPort; }

}  // namespace raziriz::testing
