// The command line's arguments: what each option takes, and what is refused.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"

namespace raziriz::cli {
namespace {

TEST(ArgumentsTest, OptionsAndTheirValues) {
  std::string error;
  const auto parsed = ParseArguments({"sohu", "--page", "a.html", "--page=b.html", "--page", "c.html", "--rules",
                                      "r.json", "--json", "--base-url=http://127.0.0.1:9"},
                                     error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->site, "sohu");
  EXPECT_EQ(parsed->pageFiles, (std::vector<std::string>{"a.html", "b.html", "c.html"}));
  EXPECT_EQ(parsed->rulesFile, "r.json");
  EXPECT_TRUE(parsed->json);
  EXPECT_EQ(parsed->options.baseUrl, "http://127.0.0.1:9");

  const auto rules = ParseArguments({"--print-rules", "--rules", "r.json"}, error);
  ASSERT_TRUE(rules) << error;
  EXPECT_TRUE(rules->printRules);
  EXPECT_TRUE(rules->site.empty());
}

TEST(ArgumentsTest, Refused) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{}, "no SITE given"},
      {{"pptv", "--page"}, "--page needs a FILE"},
      {{"pptv", "--page="}, "--page needs a FILE"},
      {{"pptv", "--rules"}, "--rules needs a FILE"},
      {{"pptv", "--rules", "a", "--rules", "b"}, "only one --rules FILE may be given"},
      {{"--print-rules", "pptv"}, "--print-rules takes no SITE and no --page"},
      {{"pptv", "--pages", "a"}, "unknown option --pages"},
      {{"pptv", "--base-url", "ftp://x"}, "--base-url must start with http:// or https://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::string error;
    EXPECT_FALSE(ParseArguments(c.arguments, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace raziriz::cli
