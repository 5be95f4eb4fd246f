// Both HTTP clients against every case of the hostile server: each call ends
// within its time-out and gives what the client's contract says for a broken,
// endless, oversized or lying answer.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "net/curl_easy.h"
#include "net/direct_http.h"
#include "net/web_request.h"
#include "tests/support/fault_server.h"
#include "text/charset.h"

namespace raziriz {
namespace {

using namespace std::chrono_literals;
using testing::FaultCase;
using testing::FaultServer;

const CurlGlobal kCurlGlobal;

// Short time-outs keep the stalling cases short.
constexpr int kTimeoutSeconds = 2;

// How long a call may take: a stall ends within a second of the time-out, which
// gets three more seconds of slack here; every other case only has to end, even
// on a loaded machine under a sanitizer.
std::chrono::seconds Bound(FaultCase fault) {
  const bool stall = fault == FaultCase::NeverAnswers || fault == FaultCase::StallMidBody;
  return stall ? std::chrono::seconds(kTimeoutSeconds + 4) : 60s;
}

// The page the cases that carry one send before their fault.
const std::string kPage = "<html><head><title>cut</title></head><body><p>the part that arrived</p>";

// What a body should be.
enum class Body {
  Empty,
  Page,           // kPage
  Served,         // testing::ServedBody(fault), byte for byte
  Flood,          // kFloodBytes of the flood marker
  Random,         // kRandomBytes of bytes
  Untouched,      // the caller's value, never written
  UpToFirstZero,  // the raw body up to its first zero byte
  Decoded,        // some text that starts with the page's ASCII head
};

void ExpectBody(Body expected, const std::string& got, FaultCase fault, const std::string& rawBody) {
  switch (expected) {
    case Body::Empty:
      EXPECT_EQ(got.size(), 0u);
      break;
    case Body::Page:
      EXPECT_EQ(got, kPage);
      break;
    case Body::Served:
      EXPECT_TRUE(got == testing::ServedBody(fault)) << got.size() << " bytes";
      break;
    case Body::Flood:
      EXPECT_EQ(got.size(), testing::kFloodBytes);
      EXPECT_TRUE(got.starts_with("<div class=\"focus\"><div class=\"focus\">"));
      break;
    case Body::Random:
      EXPECT_EQ(got.size(), testing::kRandomBytes);
      break;
    case Body::Untouched:
      EXPECT_EQ(got, "untouched");
      break;
    case Body::UpToFirstZero:
      EXPECT_FALSE(rawBody.empty());
      EXPECT_TRUE(got == rawBody.substr(0, rawBody.find('\0'))) << got.size() << " bytes";
      break;
    case Body::Decoded:
      EXPECT_TRUE(got.starts_with("<html><head><meta http-equiv=\"Content-Type\"")) << got.substr(0, 80);
      EXPECT_GT(got.size(), 100u);
      break;
  }
}

// Serves `fault` and runs `call` against it, checking that it ends in time and
// that nothing reached the trap listener.
template <typename Call>
void RunCase(FaultCase fault, Call call) {
  FaultServer server(fault);
  server.SetPage(kPage);
  const auto start = std::chrono::steady_clock::now();
  call(server.BaseUrl() + "/fault/page.html");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, Bound(fault)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(server.TrapConnections(), 0);
  EXPECT_GE(server.Connections(), 1);
}

TEST(FaultServerTest, TrapListenerCountsConnections) {
  FaultServer server(FaultCase::RedirectToFtp);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(server.TrapPort()));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  close(fd);
  for (int i = 0; i < 100 && server.TrapConnections() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.TrapConnections(), 1);
}

// WebRequest gives a body only for a complete answer: anything cut, stalled or
// undecodable is empty with status 0; a body over the cap is dropped while the
// status stays; the redirect loop ends with the last 302.
TEST(FaultServerTest, WebRequestEndsEveryCaseAsItsContractSays) {
  struct Case {
    FaultCase fault;
    Body body;
    int status;
  };
  const Case cases[] = {
      {FaultCase::NeverAnswers, Body::Empty, 0},
      {FaultCase::StallMidBody, Body::Empty, 0},
      {FaultCase::CloseMidBody, Body::Empty, 0},
      {FaultCase::MalformedChunk, Body::Empty, 0},
      {FaultCase::CorruptGzip, Body::Empty, 0},
      {FaultCase::GzipBomb, Body::Empty, 200},
      {FaultCase::HugeContentLength, Body::Empty, 0},
      {FaultCase::ManyHeaderLines, Body::Empty, 0},
      {FaultCase::HugeHeaderLine, Body::Empty, 0},
      {FaultCase::RedirectLoop, Body::Empty, 302},
      {FaultCase::RedirectToFile, Body::Empty, 0},
      {FaultCase::RedirectToFtp, Body::Empty, 0},
      {FaultCase::HugeBody, Body::Empty, 200},
      {FaultCase::StartMarkerFlood, Body::Flood, 200},
      {FaultCase::RandomBytes, Body::Random, 200},
      {FaultCase::Gb2312PageHoldsUtf8, Body::Served, 200},
      {FaultCase::Utf8PageHoldsGbk, Body::Served, 200},
      {FaultCase::Utf8PageHoldsRandom, Body::Served, 200},
      {FaultCase::Gb2312PageHoldsRandom, Body::Served, 200},
      {FaultCase::HugePng, Body::Served, 200},
      {FaultCase::HugeJpeg, Body::Served, 200},
  };
  ASSERT_EQ(std::size(cases), testing::AllFaultCases().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::FaultCaseName(c.fault));
    RunCase(c.fault, [&c](const std::string& url) {
      int status = -1;
      Text headers = "untouched";
      const Bytes body =
          WebRequest(url, {.responseHeaders = &headers, .statusCode = &status, .timeoutSeconds = kTimeoutSeconds});
      ExpectBody(c.body, body, c.fault, body);
      EXPECT_EQ(status, c.status);
      if (c.status == 0) {
        EXPECT_EQ(headers, "");
      }
    });
  }
}

// DirectHttpRequest keeps what arrived once an answer's headers were read (the
// status text is then the status line), reports 712 when no final answer came,
// holds nothing over the cap, and decodes a lying page into some text.
TEST(FaultServerTest, DirectHttpRequestEndsEveryCaseAsItsContractSays) {
  const std::string noResponse = GbkFromUtf8("712 服务器未响应!");
  struct Case {
    FaultCase fault;
    Body text;
    std::string status;
    Body raw;
  };
  const Case cases[] = {
      {FaultCase::NeverAnswers, Body::Empty, noResponse, Body::Untouched},
      {FaultCase::StallMidBody, Body::Page, "200 OK", Body::Page},
      {FaultCase::CloseMidBody, Body::Page, "200 OK", Body::Page},
      {FaultCase::MalformedChunk, Body::Page, "200 OK", Body::Page},
      {FaultCase::CorruptGzip, Body::Empty, "200 OK", Body::Empty},
      {FaultCase::GzipBomb, Body::Empty, "200 OK", Body::Empty},
      {FaultCase::HugeContentLength, Body::Page, "200 OK", Body::Page},
      {FaultCase::ManyHeaderLines, Body::Empty, noResponse, Body::Untouched},
      {FaultCase::HugeHeaderLine, Body::Empty, noResponse, Body::Untouched},
      {FaultCase::RedirectLoop, Body::Empty, noResponse, Body::Untouched},
      {FaultCase::RedirectToFile, Body::Empty, noResponse, Body::Untouched},
      {FaultCase::RedirectToFtp, Body::Empty, noResponse, Body::Untouched},
      {FaultCase::HugeBody, Body::Empty, "200 OK", Body::Empty},
      {FaultCase::StartMarkerFlood, Body::Flood, "200 OK", Body::Flood},
      {FaultCase::RandomBytes, Body::UpToFirstZero, "200 OK", Body::Random},
      {FaultCase::Gb2312PageHoldsUtf8, Body::Decoded, "200 OK", Body::Served},
      {FaultCase::Utf8PageHoldsGbk, Body::Decoded, "200 OK", Body::Served},
      {FaultCase::Utf8PageHoldsRandom, Body::Decoded, "200 OK", Body::Served},
      {FaultCase::Gb2312PageHoldsRandom, Body::Decoded, "200 OK", Body::Served},
      {FaultCase::HugePng, Body::UpToFirstZero, "200 OK", Body::Served},
      {FaultCase::HugeJpeg, Body::UpToFirstZero, "200 OK", Body::Served},
  };
  ASSERT_EQ(std::size(cases), testing::AllFaultCases().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::FaultCaseName(c.fault));
    RunCase(c.fault, [&c](const std::string& url) {
      Text status;
      Bytes raw = "untouched";
      Text location = "untouched";
      const Text text = DirectHttpRequest(
          url, {.timeoutSeconds = kTimeoutSeconds, .location = &location, .statusText = &status, .responseBody = &raw});
      EXPECT_EQ(status, c.status);
      ExpectBody(c.raw, raw, c.fault, raw);
      ExpectBody(c.text, text, c.fault, raw);
      if (c.raw == Body::Untouched) {
        EXPECT_EQ(location, "untouched");
      }
    });
  }
}

// Both clients hand out libcurl's own words when no answer came, for a run
// report to show, and nothing when one came.
TEST(FaultServerTest, BothClientsSayInLibcurlsWordsWhyNoAnswerCame) {
  const FaultServer stalling(FaultCase::NeverAnswers);
  const FaultServer answering(FaultCase::RandomBytes);
  struct Case {
    std::string url;
    std::string message;  // a part of the message; "" for none
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/", "Connection refused"},
      {"http://unresolvable.invalid/", "resolve host"},
      {stalling.BaseUrl() + "/", "timed out"},
      {answering.BaseUrl() + "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string webError = "stale";
    int status = -1;
    (void)WebRequest(c.url, {.statusCode = &status, .transferError = &webError, .timeoutSeconds = kTimeoutSeconds});
    std::string directError = "stale";
    Text statusText;
    (void)DirectHttpRequest(c.url,
                            {.timeoutSeconds = kTimeoutSeconds, .statusText = &statusText, .transferError = &directError});
    for (const std::string* error : {&webError, &directError}) {
      if (c.message.empty()) {
        EXPECT_EQ(*error, "");
      } else {
        EXPECT_NE(error->find(c.message), std::string::npos) << *error;
      }
    }
    // The direct client's numbered message is unchanged beside it.
    if (!c.message.empty()) {
      EXPECT_TRUE(statusText.starts_with("71")) << statusText;
    }
  }
}

}  // namespace
}  // namespace raziriz
