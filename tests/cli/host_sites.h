#pragma once
// The nine sites' fixture pages on loopback, each under its own host name, as
// the real web serves them: one HTTPS and one HTTP server that tell the sites
// apart by the Host header, reached with --connect-to rules.

#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sources/site_rules.h"
#include "tests/sources/source_test_support.h"
#include "tests/support/loopback_server.h"

namespace raziriz::testing {

class HostSites {
 public:
  // Every built-in site's fixtures, except the sites in `unreachable`, whose
  // rules route them to a port where nothing listens. Each answer waits
  // `delay` first; each server serves `threads` connections at once (0: the
  // test server's default).
  explicit HostSites(std::set<std::string> unreachable = {}, std::chrono::milliseconds delay = {},
                     std::size_t threads = 0)
      : unreachable_(std::move(unreachable)),
        https_(LoopbackServer::Scheme::Https, threads),
        http_(LoopbackServer::Scheme::Http, threads) {
    for (const SiteRules& site : BuiltInSites()) {
      for (const auto& [target, fixture] : FixturePages(site.name)) pages_[{Host(site), target}] = ReadFixture(fixture);
    }
    for (LoopbackServer* server : {&https_, &http_}) {
      server->Handle(".*", [this, delay](const SeenRequest& request) {
        std::this_thread::sleep_for(delay);
        Reply reply;
        reply.headers = {{"Connection", "close"}};
        const auto page = pages_.find({request.Header("Host"), request.target});
        if (page == pages_.end()) {
          reply.status = 404;
          reply.body = "not here";
        } else {
          reply.body = page->second;
        }
        return reply;
      });
    }
  }

  // The --connect-to rules, one a site: "v.qq.com:443:127.0.0.1:PORT".
  [[nodiscard]] std::vector<std::string> Rules() const {
    std::vector<std::string> rules;
    for (const SiteRules& site : BuiltInSites()) {
      const bool https = site.origin.starts_with("https://");
      const int port = unreachable_.contains(site.name) ? 1 : (https ? https_ : http_).port();
      rules.push_back(Host(site) + (https ? ":443" : ":80") + ":127.0.0.1:" + std::to_string(port));
    }
    return rules;
  }

  // The rules as arguments: "--connect-to RULE" for each.
  [[nodiscard]] std::vector<std::string> Arguments() const {
    std::vector<std::string> arguments;
    for (const std::string& rule : Rules()) {
      arguments.push_back("--connect-to");
      arguments.push_back(rule);
    }
    return arguments;
  }

  static std::string Host(const SiteRules& site) { return site.origin.substr(site.origin.find("://") + 3); }

 private:
  std::set<std::string> unreachable_;
  std::map<std::pair<std::string, std::string>, std::string> pages_;  // (host, target) -> bytes
  // Last: stopped first, while the pages above still live.
  LoopbackServer https_;
  LoopbackServer http_;
};

}  // namespace raziriz::testing
