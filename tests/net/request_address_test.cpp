#include "net/request_address.h"

#include <gtest/gtest.h>

#include "text/charset.h"

namespace raziriz {
namespace {

TEST(RequestAddress, EncodesWhatMayNotStandInAnAddressAndKeepsTheRest) {
  struct Case {
    std::string url;  // UTF-8 here, handed over as GBK
    std::string sent;
  };
  const Case cases[] = {
      {"https://h/p/海报 1.jpg", "https://h/p/%E6%B5%B7%E6%8A%A5%201.jpg"},
      {"https://h/a%20b.jpg?x=1&y=中", "https://h/a%20b.jpg?x=1&y=%E4%B8%AD"},
      {"http://h/\"<>\\^`{|}", "http://h/%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"http://u:p@h:8080/a-b._~/:@!$&'()*+,;=?q=[1]#f/?", "http://u:p@h:8080/a-b._~/:@!$&'()*+,;=?q=[1]#f/?"},
      {std::string("http://h/\x01\t\x7f", 12), "http://h/%01%09%7F"},
      {"http://h/100%/%zz/%41", "http://h/100%/%zz/%41"},
      {"", ""},
      // An international host name stays UTF-8 for libcurl's lookup.
      {"http://例子.测试/例", "http://例子.测试/%E4%BE%8B"},
  };
  for (const Case& c : cases) EXPECT_EQ(RequestAddress(GbkFromUtf8(c.url)), c.sent) << c.url;

  // Bytes that begin no GBK character go out as they are, encoded; a cut
  // character at the end too.
  EXPECT_EQ(RequestAddress("http://h/\x80\xFF\x81\x20"), "http://h/%80%FF%81%20");
  EXPECT_EQ(RequestAddress("http://h/\xD6"), "http://h/%D6");
}

}  // namespace
}  // namespace raziriz
