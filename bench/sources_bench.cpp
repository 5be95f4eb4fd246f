// Each poster source against a loopback copy of its site: pages of about 1 MB
// with 20 carousel slides each, timed from the call to the last row, beside a
// bare libcurl fetch of the same pages in the same run (and, for 360, the same
// fixed 600 ms pause between its two pages). The gap is the source's own work:
// conversion, block cut, extraction and rows; the reader run on the same pages
// from memory shows that work alone.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/curl_bench_main.h"
#include "bench/site_pages.h"
#include "net/curl_easy.h"
#include "sources/collecting_list.h"
#include "sources/site_reader.h"
#include "sources/site_rules.h"
#include "sources/sources.h"
#include "tests/sources/source_test_support.h"
#include "text/charset.h"

namespace {

using raziriz::SourceOptions;
using raziriz::testing::LoopbackServer;
using raziriz::testing::Reply;

constexpr std::size_t kPageBytes = 1024 * 1024;

// A loopback site per source, made once.
// Served as bytes rather than text/html: the loopback server would otherwise
// brotli-compress each 1 MB page at its highest quality for the sources (whose
// requests accept br), seconds of server work per request that no real site
// spends and that the bare fetch would not see.
struct Site {
  explicit Site(const std::string& name) : fake(Pages(name), "application/octet-stream") {}
  static std::map<std::string, std::string> Pages(const std::string& name) {
    std::map<std::string, std::string> pages;
    for (auto& [target, body] : raziriz::bench::SitePages(name, kPageBytes)) pages[target] = "=" + body;
    return pages;
  }
  raziriz::testing::FakeSite fake;
};

Site& SiteFor(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Site>> sites;
  auto& site = sites[name];
  if (!site) site = std::make_unique<Site>(name);
  return *site;
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

const raziriz::SourceInfo* Source(const std::string& name) {
  for (const auto& source : raziriz::AllSources()) {
    if (source.cliName == name) return &source;
  }
  return nullptr;
}

void BM_Source(benchmark::State& state, const std::string& name) {
  Site& site = SiteFor(name);
  const SourceOptions options{.baseUrl = site.fake.BaseUrl()};
  const auto* source = Source(name);
  int rows = 0;
  for (auto _ : state) {
    raziriz::CollectingList list;
    source->load(list, options);
    rows = static_cast<int>(list.rows().size());
    benchmark::DoNotOptimize(list.rows().data());
  }
  state.counters["rows"] = rows;
}

// The reader alone: the same pages handed over from memory, as saved pages are,
// so the time is conversion, block cut, extraction and rows without the network
// (and, for 360, still with its 600 ms pause).
void BM_Reader(benchmark::State& state, const std::string& name) {
  const raziriz::SiteRules& site = *raziriz::FindSite(raziriz::BuiltInSites(), name);
  const auto pages = raziriz::bench::SitePages(name, kPageBytes);
  std::vector<raziriz::SavedPages::Saved> saved;
  for (const raziriz::PageRules& page : site.pages) {
    saved.push_back({page.path, pages.at(page.path.empty() ? "/" : page.path)});
  }
  int rows = 0;
  for (auto _ : state) {
    raziriz::CollectingList list;
    raziriz::SavedPages source(saved);
    raziriz::RunSite(site, list, source);
    rows = static_cast<int>(list.rows().size());
    benchmark::DoNotOptimize(list.rows().data());
  }
  state.counters["rows"] = rows;
}

void BM_BareFetch(benchmark::State& state, const std::string& name) {
  Site& site = SiteFor(name);
  const std::string base = site.fake.BaseUrl();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    bool first = true;
    for (const std::string& target : raziriz::bench::FetchOrder(name)) {
      if (!first && name == "360") std::this_thread::sleep_for(std::chrono::milliseconds(600));
      first = false;
      raziriz::CurlEasy handle(curl_easy_init());
      std::string body;
      const std::string url = base + target;
      curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
      curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &Collect);
      curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
      curl_easy_perform(handle.get());
      bytes += body.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

const bool kRegistered = [] {
  for (const char* name : raziriz::bench::kSites) {
    auto* bare = benchmark::RegisterBenchmark((std::string("BareFetch/") + name).c_str(), BM_BareFetch, name);
    auto* source = benchmark::RegisterBenchmark((std::string("Source/") + name).c_str(), BM_Source, name);
    auto* reader = benchmark::RegisterBenchmark((std::string("Reader/") + name).c_str(), BM_Reader, name);
    for (auto* b : {bare, source, reader}) {
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      if (std::string_view(name) == "360") b->Iterations(5);
    }
  }
  return true;
}();

}  // namespace

RAZIRIZ_CURL_BENCHMARK_MAIN()
