// Writes every site's generated pages under a folder, one subfolder per site,
// for whole-process timings against a static web server:
//
//   make_site_pages DIR BYTES
//
// A page's path becomes a file: "/" is SITE/index.html, "/movie/" is
// SITE/movie/index.html, and a query is left out ("/a.html?x=1" is SITE/a.html),
// so `--base-url http://HOST/SITE` reaches the site's pages.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/site_pages.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_site_pages DIR BYTES\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
  for (const char* site : raziriz::bench::kSites) {
    for (const auto& [target, body] : raziriz::bench::SitePages(site, bytes)) {
      std::string path = target.substr(0, target.find('?'));
      if (path.ends_with('/')) path += "index.html";
      const std::filesystem::path file = root / site / path.substr(1);
      std::filesystem::create_directories(file.parent_path());
      std::ofstream out(file, std::ios::binary);
      out.write(body.data(), static_cast<std::streamsize>(body.size()));
      if (!out) {
        std::fprintf(stderr, "make_site_pages: cannot write %s\n", file.c_str());
        return 1;
      }
    }
  }
  return 0;
}
