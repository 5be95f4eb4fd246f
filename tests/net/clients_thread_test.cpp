// Both HTTP clients from several threads at once, over kept-alive HTTP and HTTPS
// connections: each call gets its own answer whole, with only the DNS and TLS
// session cache shared between threads.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/curl_easy.h"
#include "net/direct_http.h"
#include "net/web_request.h"
#include "tests/support/loopback_server.h"

namespace raziriz {
namespace {

const CurlGlobal kCurlGlobal;

using testing::LoopbackServer;
using testing::Reply;
using testing::SeenRequest;

TEST(ClientsThreadTest, ConcurrentTransfersOfBothClients) {
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 12;
  LoopbackServer http;
  LoopbackServer https(LoopbackServer::Scheme::Https);
  // Each answer names the path it was asked for, padded so that a body takes
  // several reads.
  auto echo = [](const SeenRequest& request) {
    return Reply{.body = request.path + std::string(20000, '.'), .headers = {}};
  };
  http.Handle("/.*", echo);
  https.Handle("/.*", echo);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      RequestObject object;
      for (int i = 0; i < kCallsPerThread; ++i) {
        const std::string path = "/" + std::to_string(t) + "-" + std::to_string(i);
        const std::string url = (i % 2 == 0 ? http : https).BaseUrl() + path;
        const std::string expected = path + std::string(20000, '.');
        std::string body;
        switch (i % 3) {
          case 0:
            body = WebRequest(url);
            break;
          case 1:
            body = WebRequest(url, {.requestObject = &object});
            break;
          default:
            body = DirectHttpRequest(url);
            break;
        }
        if (body != expected) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace raziriz
