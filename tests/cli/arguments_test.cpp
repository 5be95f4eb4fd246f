// The command line's arguments: what each option takes, and what is refused.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"

namespace raziriz::cli {
namespace {

// Each option is accepted both as a separate word and joined by "=", and the parsed fields are
// checked after one call per command line.
TEST(ArgumentsTest, OptionsAndTheirValues) {
  std::string error;
  // --page appears three times in two spellings, and all three values land in pageFiles in
  // command-line order.
  const auto parsed = ParseArguments({"sohu", "--page", "a.html", "--page=b.html", "--page", "c.html", "--rules",
                                      "r.json", "--json", "--base-url=http://127.0.0.1:9"},
                                     error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->site, "sohu");
  EXPECT_EQ(parsed->pageFiles, (std::vector<std::string>{"a.html", "b.html", "c.html"}));
  EXPECT_EQ(parsed->rulesFile, "r.json");
  EXPECT_TRUE(parsed->json);
  EXPECT_EQ(parsed->options.baseUrl, "http://127.0.0.1:9");

  const auto all = ParseArguments({"all", "-q", "-o", "out", "--connect-to", "v.qq.com:443:127.0.0.1:8443",
                                   "--connect-to=::127.0.0.1:8080"},
                                  error);
  ASSERT_TRUE(all) << error;
  EXPECT_EQ(all->site, "all");
  EXPECT_TRUE(all->quiet);
  EXPECT_EQ(all->downloadDir, "out");
  EXPECT_EQ(all->connectTo, (std::vector<std::string>{"v.qq.com:443:127.0.0.1:8443", "::127.0.0.1:8080"}));
  // --download=DIR fills the same downloadDir field as -o.
  const auto download = ParseArguments({"qq", "--download=posters", "--quiet"}, error);
  ASSERT_TRUE(download) << error;
  EXPECT_EQ(download->downloadDir, "posters");

  // --print-rules stands without a SITE, which stays empty.
  const auto rules = ParseArguments({"--print-rules", "--rules", "r.json"}, error);
  ASSERT_TRUE(rules) << error;
  EXPECT_TRUE(rules->printRules);
  EXPECT_TRUE(rules->site.empty());
}

// Each refused command line must make ParseArguments return false and leave exactly the given
// message in error.
TEST(ArgumentsTest, Refused) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string error;
  };
  // An empty value after "=" counts as a missing value. A second --rules or --download is refused
  // rather than replacing the first.
  const Case cases[] = {
      {{}, "no SITE given"},
      {{"pptv", "--page"}, "--page needs a FILE"},
      {{"pptv", "--page="}, "--page needs a FILE"},
      {{"pptv", "--rules"}, "--rules needs a FILE"},
      {{"pptv", "--rules", "a", "--rules", "b"}, "only one --rules FILE may be given"},
      {{"--print-rules", "pptv"}, "--print-rules takes no SITE and no --page"},
      {{"pptv", "--pages", "a"}, "unknown option --pages"},
      {{"pptv", "--base-url", "ftp://x"}, "--base-url must start with http:// or https://"},
      {{"pptv", "-o"}, "-o needs a DIR"},
      {{"pptv", "--download", "a", "-o", "b"}, "only one --download DIR may be given"},
      {{"pptv", "--connect-to"}, "--connect-to needs HOST1:PORT1:HOST2:PORT2"},
      {{"pptv", "--connect-to", "a:http:b:80"}, "--connect-to a:http:b:80: PORT1 is not a port number"},
      {{"all", "--page", "a.html"}, "all takes no --page: run one SITE on its saved pages"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure with the case's arguments, since every case shares the same
    // assertions.
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::string error;
    EXPECT_FALSE(ParseArguments(c.arguments, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace raziriz::cli
