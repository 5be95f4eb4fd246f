// --connect-to routing: the rule check, and both clients reaching a loopback
// server under a site's own host name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/curl_easy.h"
#include "net/direct_http.h"
#include "net/web_request.h"
#include "tests/support/connect_to_routing.h"
#include "tests/support/loopback_server.h"

namespace raziriz {
namespace {

using testing::LoopbackServer;
using testing::Reply;
using testing::SeenRequest;

TEST(ConnectToTest, ChecksTheRuleForm) {
  struct Case {
    const char* rule;
    bool valid;
  };
  const Case cases[] = {
      {"v.qq.com:443:127.0.0.1:8443", true},
      {"::127.0.0.1:8080", true},           // any host, any port
      {":443:127.0.0.1:", true},            // keeps the port
      {"[::1]:80:[::1]:8080", true},
      {"example.com:80:localhost:8080", true},
      {"v.qq.com:443:127.0.0.1", false},    // three fields
      {"v.qq.com", false},
      {"", false},
      {"a:http:b:80", false},               // PORT1 not a number
      {"a:80:b:65536", false},              // past the last port
      {"a:0:b:80", false},
      {"[::1:80:b:80", false},              // bracket never closed
      {"a b:80:c:80", false},
      {"a:80:b:80:9", false},               // PORT2 "80:9"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConnectToRuleError(c.rule).empty(), c.valid) << c.rule;
  }
}

using testing::Routing;

TEST(ConnectToTest, BothClientsReachALoopbackServerUnderTheSitesOwnName) {
  LoopbackServer server(LoopbackServer::Scheme::Https);
  std::string hosts;
  server.Handle("/.*", [&hosts](const SeenRequest& request) {
    hosts += request.Header("Host") + ";";
    Reply reply;
    reply.body = "routed";
    return reply;
  });
  const Routing routing({"v.qq.com:443:127.0.0.1:" + std::to_string(server.port())});

  EXPECT_EQ(WebRequest("https://v.qq.com/a"), "routed");
  EXPECT_EQ(DirectHttpRequest("https://v.qq.com/b"), "routed");
  EXPECT_EQ(hosts, "v.qq.com;v.qq.com;");
  // A host the rule does not name is not routed (and this one cannot resolve).
  EXPECT_EQ(WebRequest("https://unrouted.invalid/"), "");
}

}  // namespace
}  // namespace raziriz
