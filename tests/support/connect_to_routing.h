#pragma once
// Routes every transfer of the process with --connect-to rules while it lives
// (net/curl_easy.h SetConnectToRules), then routes nothing again.

#include <string>
#include <vector>

#include "net/curl_easy.h"

namespace raziriz::testing {

class Routing {
 public:
  explicit Routing(const std::vector<std::string>& rules) { SetConnectToRules(rules); }
  ~Routing() { SetConnectToRules({}); }
  Routing(const Routing&) = delete;
  Routing& operator=(const Routing&) = delete;
};

}  // namespace raziriz::testing
