/*
 * Binds each of the nine tab pages to its site name, window controls and load routine, and keeps
 * them in one process-wide array. Their thread fields start from the built-in site table, and
 * SetSourceThreads overwrites them in place. AllSources hands out a read-only view of that same
 * array, so every caller sees the change.
 */
#include "sources/sources.h"

#include <array>

#include "sources/site_reader.h"
#include "sources/source_kit.h"

namespace raziriz {

// Each entry point runs its site's row of the active table; none holds code of
// its own.
void LoadTencentPosters(PosterList& list, const SourceOptions& options) { RunActiveSite("qq", list, options); }
void LoadYoukuPosters(PosterList& list, const SourceOptions& options) { RunActiveSite("youku", list, options); }
void LoadIqiyiPosters(PosterList& list, const SourceOptions& options) { RunActiveSite("iqiyi", list, options); }
void LoadMangoPosters(PosterList& list, const SourceOptions& options) { RunActiveSite("mgtv", list, options); }
void LoadLetvPosters(PosterList& list, const SourceOptions& options) { RunActiveSite("letv", list, options); }
void LoadSohuPosters(PosterList& list, const SourceOptions& options) { RunActiveSite("sohu", list, options); }
void LoadPptvPosters(PosterList& list, const SourceOptions& options) { RunActiveSite("pptv", list, options); }
void Load360Posters(PosterList& list, const SourceOptions& options) { RunActiveSite("360", list, options); }
void Load2345Posters(PosterList& list, const SourceOptions& options) { RunActiveSite("2345", list, options); }

namespace {

// The tab pages. Their threads come from the built-in table and then follow the
// active one (SetSourceThreads).
std::array<SourceInfo, 9> TabPages() {
  std::array<SourceInfo, 9> sources{{
      {"qq", "腾讯视频", "超级列表框_腾讯幻灯", "按钮_腾讯幻灯", &LoadTencentPosters},
      {"youku", "优酷视频", "超级列表框_优酷幻灯", "按钮_优酷幻灯", &LoadYoukuPosters},
      {"iqiyi", "爱奇艺", "超级列表框_爱奇艺幻灯", "按钮_爱奇艺幻灯", &LoadIqiyiPosters},
      {"mgtv", "芒果视频", "超级列表框_芒果幻灯", "按钮_芒果幻灯", &LoadMangoPosters},
      {"letv", "乐视视频", "超级列表框_乐视幻灯", "按钮_乐视幻灯", &LoadLetvPosters},
      {"sohu", "搜狐视频", "超级列表框_搜狐幻灯", "按钮_搜狐幻灯", &LoadSohuPosters},
      {"pptv", "PPTV视频", "超级列表框_PPTV幻灯", "按钮_PPTV幻灯", &LoadPptvPosters},
      {"360", "360电影", "超级列表框_360幻灯", "按钮_360幻灯", &Load360Posters},
      {"2345", "2345影视", "超级列表框_2345幻灯", "按钮_2345幻灯", &Load2345Posters},
  }};
  // Until this line each thread is the default Window; the built-in table's row with the same
  // cliName sets it.
  for (SourceInfo& source : sources) source.thread = FindSite(BuiltInSites(), source.cliName)->thread;
  return sources;
}

std::array<SourceInfo, 9>& Sources() {
  // Built by TabPages once, on the first call; every later change goes into this same array.
  static std::array<SourceInfo, 9> sources = TabPages();
  return sources;
}

}  // namespace

// The span stays valid for the whole run, as it views static storage.
std::span<const SourceInfo> AllSources() { return Sources(); }

void SetSourceThreads(const SiteTable& table) {
  for (SourceInfo& source : Sources()) {
    // Rows are matched by cliName, so the "pptv" entry takes the thread of the table's "pptv" row.
    if (const SiteRules* site = FindSite(table, source.cliName)) source.thread = site->thread;
  }
}

}  // namespace raziriz
