// What one large answer costs in memory: the peak resident set that a single
// WebRequest or DirectHttpRequest adds while it takes a body of 100 MiB (over the
// 64 MiB cap, with and without an announced length), a body of 60 MiB (under the
// cap), and an answer that announces 60 MB but sends 1 KB. Each request runs in a
// child process of its own, so the peak (VmHWM) belongs to that request alone;
// the server is another child process that streams the body from a small buffer.
// The figures are the counters "added_MiB" (resident) and "reserved_MiB" (address
// space, which counts room taken but never written); the time is of no interest.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "bench/curl_bench_main.h"
#include "net/direct_http.h"
#include "net/web_request.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// A kB figure of /proc/self/status ("VmRSS", "VmHWM").
long StatusKb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// The answers, by the path the request names: "/len/N" N bytes with their length,
// "/chunked/N" N bytes in chunks, "/lie/N" announces N and sends 1 KB.
void Answer(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t pathStart = request.find(' ') + 1;
  const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
  const std::size_t slash = path.rfind('/');
  const std::string kind = path.substr(0, slash);
  const std::size_t size = std::stoul(path.substr(slash + 1));
  static const std::string chunk(64 * 1024, 'x');
  if (kind == "/chunked") {
    constexpr std::string_view kHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    if (!SendAll(fd, kHead.data(), kHead.size())) return;
    char sizeLine[32];
    const int length = std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", chunk.size());
    for (std::size_t sent = 0; sent < size; sent += chunk.size()) {
      if (!SendAll(fd, sizeLine, static_cast<std::size_t>(length)) || !SendAll(fd, chunk.data(), chunk.size()) ||
          !SendAll(fd, "\r\n", 2)) {
        return;
      }
    }
    SendAll(fd, "0\r\n\r\n", 5);
    return;
  }
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(size) + "\r\nConnection: close\r\n\r\n";
  if (!SendAll(fd, head.data(), head.size())) return;
  const std::size_t body = kind == "/lie" ? 1024 : size;
  for (std::size_t sent = 0; sent < body;) {
    const std::size_t n = std::min(chunk.size(), body - sent);
    if (!SendAll(fd, chunk.data(), n)) return;
    sent += n;
  }
}

// The streaming server, in a child process for the whole run.
class ServerProcess {
 public:
  ServerProcess() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 8);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    pid_ = ::fork();
    if (pid_ == 0) {
      for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        Answer(fd);
        ::close(fd);
      }
    }
    ::close(listener);
  }
  ~ServerProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  [[nodiscard]] std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

ServerProcess& Server() {
  static ServerProcess server;
  return server;
}

enum class Client { Web, Direct, DirectWithRawBody };

// Runs one request in a child process; the peak it added, in MiB, and the size
// of what came back.
void Measure(benchmark::State& state, Client client, const std::string& path) {
  const std::string url = Server().Url(path);
  for (auto _ : state) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      const long before = StatusKb("VmRSS");
      const long virtualBefore = StatusKb("VmSize");
      std::size_t size = 0;
      if (client == Client::Web) {
        size = raziriz::WebRequest(url).size();
      } else {
        raziriz::Bytes raw;
        raziriz::DirectHttpOptions options;
        if (client == Client::DirectWithRawBody) options.responseBody = &raw;
        size = raziriz::DirectHttpRequest(url, options).size();
      }
      const double figures[3] = {static_cast<double>(StatusKb("VmHWM") - before) / 1024.0,
                                 static_cast<double>(StatusKb("VmPeak") - virtualBefore) / 1024.0,
                                 static_cast<double>(size) / static_cast<double>(kMiB)};
      (void)!::write(pipeEnds[1], figures, sizeof figures);
      ::_exit(0);
    }
    ::close(pipeEnds[1]);
    double figures[3] = {-1, -1, -1};
    (void)!::read(pipeEnds[0], figures, sizeof figures);
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    state.counters["added_MiB"] = figures[0];
    state.counters["reserved_MiB"] = figures[1];
    state.counters["body_MiB"] = figures[2];
  }
}

const std::string k100MiB = std::to_string(100 * kMiB);
const std::string k60MiB = std::to_string(60 * kMiB);

void BM_WebRequest_100MiB(benchmark::State& s) { Measure(s, Client::Web, "/len/" + k100MiB); }
void BM_WebRequest_100MiBChunked(benchmark::State& s) { Measure(s, Client::Web, "/chunked/" + k100MiB); }
void BM_WebRequest_60MiB(benchmark::State& s) { Measure(s, Client::Web, "/len/" + k60MiB); }
void BM_WebRequest_Announced60MB_Sent1KB(benchmark::State& s) { Measure(s, Client::Web, "/lie/60000000"); }
void BM_Direct_100MiB(benchmark::State& s) { Measure(s, Client::Direct, "/len/" + k100MiB); }
void BM_Direct_100MiBChunked(benchmark::State& s) { Measure(s, Client::Direct, "/chunked/" + k100MiB); }
void BM_Direct_60MiB(benchmark::State& s) { Measure(s, Client::Direct, "/len/" + k60MiB); }
void BM_Direct_60MiBWithRawBody(benchmark::State& s) { Measure(s, Client::DirectWithRawBody, "/len/" + k60MiB); }
void BM_Direct_Announced60MB_Sent1KB(benchmark::State& s) { Measure(s, Client::Direct, "/lie/60000000"); }

BENCHMARK(BM_WebRequest_100MiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebRequest_100MiBChunked)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebRequest_60MiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebRequest_Announced60MB_Sent1KB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_100MiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_100MiBChunked)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_60MiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_60MiBWithRawBody)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_Announced60MB_Sent1KB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

RAZIRIZ_CURL_BENCHMARK_MAIN()
