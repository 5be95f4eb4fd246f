#include "net/curl_easy.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

namespace raziriz {
namespace {

std::size_t Feed(BodySink& sink, std::string& chunk) {
  return BodySink::Write(chunk.data(), 1, chunk.size(), &sink);
}

TEST(BodySinkTest, HoldsExactlyTheLimitAndDropsTheBodyBeyondIt) {
  std::string chunk(1024 * 1024, 'b');
  BodySink sink;
  for (std::size_t held = 0; held < kMaxBodyBytes; held += chunk.size()) {
    ASSERT_EQ(Feed(sink, chunk), chunk.size());
  }
  EXPECT_EQ(sink.body.size(), kMaxBodyBytes);
  EXPECT_FALSE(sink.tooLarge);

  std::string oneMore = "x";
  EXPECT_EQ(Feed(sink, oneMore), 0u);  // less than given: the transfer ends
  EXPECT_TRUE(sink.tooLarge);
  EXPECT_TRUE(sink.body.empty());
  EXPECT_EQ(sink.body.capacity(), std::string().capacity());

  // Nothing is taken any more, however small.
  EXPECT_EQ(Feed(sink, oneMore), 0u);
  EXPECT_TRUE(sink.body.empty());
}

TEST(BodySinkTest, HoldsNoMoreRoomThanTheLimit) {
  // A body up to the limit in the chunks libcurl hands over, the first a short
  // one (what came with the headers): the room never passes the limit, so the
  // last step copies at most half of it.
  std::string first(1000, 'a');
  std::string chunk(16 * 1024, 'b');
  BodySink sink;
  ASSERT_EQ(Feed(sink, first), first.size());
  std::size_t mostRoom = 0;
  for (std::size_t held = first.size(); held + chunk.size() <= kMaxBodyBytes; held += chunk.size()) {
    ASSERT_EQ(Feed(sink, chunk), chunk.size());
    mostRoom = std::max(mostRoom, sink.body.capacity());
  }
  EXPECT_GT(sink.body.size(), kMaxBodyBytes - chunk.size());
  EXPECT_LE(mostRoom, kMaxBodyBytes);
}

// A server that announces a 60 MB body and sends 1 KB of it.
class AnnouncingServer {
 public:
  AnnouncingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      char request[4096];
      (void)::recv(fd, request, sizeof request, 0);
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Length: 60000000\r\nConnection: close\r\n\r\n" + std::string(1024, 'a');
      (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(fd);
    });
  }
  ~AnnouncingServer() {
    thread_.join();
    ::close(listener_);
  }
  AnnouncingServer(const AnnouncingServer&) = delete;
  AnnouncingServer& operator=(const AnnouncingServer&) = delete;
  [[nodiscard]] std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(BodySinkTest, AnnouncedLengthReservesAFewMegabytesAtMost) {
  AnnouncingServer server;
  const CurlEasy handle(curl_easy_init());
  ASSERT_TRUE(handle);
  BodySink sink;
  sink.handle = handle.get();
  const std::string url = server.Url();
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &BodySink::Write);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
  EXPECT_EQ(curl_easy_perform(handle.get()), CURLE_PARTIAL_FILE);
  EXPECT_EQ(sink.body, std::string(1024, 'a'));
  EXPECT_LE(sink.body.capacity(), kMaxBodyReserveBytes);
}

}  // namespace
}  // namespace raziriz
