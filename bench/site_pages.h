#pragma once
// Pages in the shape of every site's carousel page, for benchmarks: the slides
// sit among ordinary markup with Chinese text, which carries none of the site's
// markers. 2345's page is GBK, every other one UTF-8.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace raziriz::bench {

// The sites, in the order of the window's tabs.
inline constexpr const char* kSites[] = {"qq", "youku", "iqiyi", "mgtv", "letv", "sohu", "pptv", "360", "2345"};

// The pages of `site`, keyed by path and query, each about `bytes` long with
// `slides` carousel slides titled "海报标题1", "海报标题2", ...
[[nodiscard]] std::map<std::string, std::string> SitePages(const std::string& site, std::size_t bytes, int slides = 20);

// The paths and queries of `site`'s pages in the order its source asks for them.
[[nodiscard]] std::vector<std::string> FetchOrder(const std::string& site);

}  // namespace raziriz::bench
