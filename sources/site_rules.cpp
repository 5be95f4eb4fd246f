#include "sources/site_rules.h"

#include <mutex>
#include <utility>

#include "sources/sohu_patterns.h"
#include "sources/source_kit.h"

namespace raziriz {
namespace {

// The marker pages share their list effects: one page (360: two), rows per image
// address numbered from 1, the address cell written before the title cell.
SiteTable MakeBuiltInSites() {
  SiteTable sites;

  // Tencent Video: two patterns over the whole home page.
  sites.push_back({
      .name = "qq",
      .origin = "https://v.qq.com",
      .pages = {{
          .path = "/",
          .kind = ExtractionKind::TwoPatterns,
          .imagePattern = "data-bgimage=\"(.*?)\"",
          .titlePattern = "_stat=\"焦点图:标题:(.*?)\"",
      }},
      .client = HttpClient::Direct,
      .charset = CharsetStep::Declared,
      .completion = AddressCompletion::HttpsColon,
      // A title whose image k + 1 the page lacks keeps its row, with no address
      // rather than a bare "https:".
      .emptyAddressStaysEmpty = true,
      // The site's titles have always been read one match behind the images.
      .pairing = Pairing::TitleWithNextImage,
      .numbering = Numbering::RunCounter,
      // Each press adds a further set of rows, numbered from 1 again.
      .clearing = Clearing::Never,
      .pumpBeforeFetch = true,
      .pumpPerMatch = true,
      .pumpBeforeRow = true,
      .thread = SourceThread::Worker,
      .platform = "qq",
  });

  // Youku: a block cut from the home page, then two patterns over it.
  sites.push_back({
      .name = "youku",
      .origin = "https://www.youku.com",
      .pages = {{
          // No path at all: the address ends with the host name.
          .path = "",
          .blockStart = "VIP登录，跳过广告看大片",
          .blockEnd = "中国大陆",
          .kind = ExtractionKind::TwoPatterns,
          // The lazy group ends at the first g or G after the image host's first
          // label (case is ignored): the end of ".jpg" and ".png" addresses.
          .imagePattern = "url\\(//liangcang-material(.*?)g",
          .titlePattern = "title=\"(.*?)\"><div class",
          // The host label and the final g belong to the pattern, not the group.
          .imagePrefix = "//liangcang-material",
          .imageSuffix = "g",
          .maxTitleLength = 50,
      }},
      .client = HttpClient::Direct,
      .charset = CharsetStep::Declared,
      .completion = AddressCompletion::HttpsColon,
      .pairing = Pairing::SameNumber,
      // Rows are numbered by their position in the emptied list, so the first is "0".
      .numbering = Numbering::ListPosition,
      .clearing = Clearing::BeforePages,
      .pumpBeforeFetch = true,
      .thread = SourceThread::Worker,
      .platform = "youku",
  });

  sites.push_back({
      .name = "iqiyi",
      .origin = "https://www.iqiyi.com",
      .pages = {{
          .path = "/",
          .blockStart = "我要合作",
          .blockEnd = "充值钻石打怪掉",
          .kind = ExtractionKind::Markers,
          .imageStart = "background-image:url(",
          .imageEnd = ");",
          .titleStart = "<span class=\"b-topslidernew-tit\">",
          .titleEnd = "</span><span class=\"colon\">&nbsp;",
          .maxTitleLength = 20,
      }},
      .addressBeforeTitle = true,
      .thread = SourceThread::Worker,
      .platform = "iqy",
  });

  // Mango TV: the slides live in the page's script data, where addresses are
  // written with \u escapes (titles are left as found).
  sites.push_back({
      .name = "mgtv",
      .origin = "https://www.mgtv.com",
      .pages = {{
          .path = "/",
          .blockStart = "导航浮层区域露出",
          .blockEnd = "首页导航-新版",
          .kind = ExtractionKind::Markers,
          .imageStart = "imgHUrl:\"",
          .imageEnd = "\",playerType",
          .titleStart = "a,autoPlayVideoId:a,name:\"",
          .titleEnd = "\",isShare:b",
          .maxTitleLength = 50,
      }},
      .completion = AddressCompletion::DecodeEscapes,
      .addressBeforeTitle = true,
      .platform = "mgtv",
  });

  // LeTV: one pattern over the home page gives each slide's image and title.
  sites.push_back({
      .name = "letv",
      // The site is still served over plain http.
      .origin = "http://www.le.com",
      .pages = {{
          .path = "/",
          .kind = ExtractionKind::SlidePattern,
          .pattern = "background-image:url\\((.*?)\\);background-color:.*?\"data-state-report=\".*?\"><a title=\"(.*?)\""
                     "target=\"_blank\"href=",
          .imageGroup = 1,
          .titleGroup = 2,
      }},
      .client = HttpClient::Direct,
      .charset = CharsetStep::Declared,
      .numbering = Numbering::ListPositionPlusOne,
      .clearing = Clearing::Never,
      .pumpBeforeFetch = true,
      .pumpBeforeRow = true,
      .platform = "letv",
  });

  // Sohu: three channel pages (films, series, animation) whose patterns match
  // only the pages' own CR LF line ends and indentation.
  const auto sohuPage = [](std::string path, std::string_view pattern, int imageGroup, int titleGroup) {
    return PageRules{.path = std::move(path),
                     .kind = ExtractionKind::SlidePattern,
                     .pattern = std::string(pattern),
                     .imageGroup = imageGroup,
                     .titleGroup = titleGroup};
  };
  sites.push_back({
      .name = "sohu",
      .origin = "https://tv.sohu.com",
      .pages = {sohuPage("/movie/", kSohuFilmPattern, 2, 1), sohuPage("/drama/", kSohuSeriesPattern, 1, 2),
                sohuPage("/comic/", kSohuSeriesPattern, 1, 2)},
      .client = HttpClient::Direct,
      .charset = CharsetStep::Declared,
      .completion = AddressCompletion::HttpsColon,
      .numbering = Numbering::ListPositionPlusOne,
      .pumpBeforeFetch = true,
      .pumpBeforeRow = true,
      .platform = "sohu",
  });

  // PPTV: the carousel is framed by a pair of HTML comments.
  sites.push_back({
      .name = "pptv",
      .origin = "https://www.pptv.com",
      .pages = {{
          .path = "/",
          .blockStart = "<!--标题和小图 s-->",
          .blockEnd = "<!--标题和小图 e-->",
          .kind = ExtractionKind::Markers,
          .imageStart = "data-source=\"",
          .imageEnd = "\"",
          .titleStart = "<span class=\"main\">",
          .titleEnd = "</span><span class=",
          .maxTitleLength = 50,
      }},
      .addressBeforeTitle = true,
      .platform = "pptv",
  });

  // 360: the film channel, a pause, then the animation channel.
  sites.push_back({
      .name = "360",
      .origin = "https://www.360kan.com",
      .pages = {{
                    .path = "/dianying/index.html",
                    .blockStart = "顶部轮播图",
                    .blockEnd = "tj-顶部筛选",
                    .kind = ExtractionKind::Markers,
                    .imageStart = "background-image:url(",
                    .imageEnd = ");",
                    .titleStart = "<span class=\"b-topslidernew-tit\">",
                    .titleEnd = "</span><span class=\"colon\">&nbsp;",
                    .maxTitleLength = 20,
                },
                {
                    .path = "/dongman/index.html?from=dianshi_channel",
                    .blockStart = "monitor-desc=\"焦点图\" monitor-shortpv monitor-shortpv-b monitor-cid=",
                    .blockEnd = "热门标签",
                    .kind = ExtractionKind::Markers,
                    .imageStart = "background-image:url(",
                    .imageEnd = ");",
                    .titleStart = "<span class=\"b-topslider-tit\">",
                    .titleEnd = "</span><span class=\"colon\"",
                    .maxTitleLength = 50,
                }},
      .addressBeforeTitle = true,
      // Each channel page numbers its rows from 1.
      .numbering = Numbering::PageCounter,
      // The site's two requests have always been spaced 0.6 s apart.
      .pauseBetweenPagesMs = 600,
      .platform = "360",
  });

  // 2345: the home page is served in GBK, so its bytes are read as they come.
  sites.push_back({
      .name = "2345",
      .origin = "https://v.2345.com",
      .pages = {{
          .path = "/",
          .blockStart = "<!-- 浮层广告   end -->",
          .blockEnd = "//fn_slide",
          .kind = ExtractionKind::Markers,
          // The two slashes belong to the marker, so each address starts with its host.
          .imageStart = "src=\"//",
          .imageEnd = "\"></a>",
          .titleStart = "<span class=\"sTit\">",
          .titleEnd = "</span><span class=\"sDes\">",
          .maxTitleLength = 50,
      }},
      .charset = CharsetStep::None,
      .completion = AddressCompletion::HttpsSlashes,
      .addressBeforeTitle = true,
      .platform = "2345",
  });
  return sites;
}

std::mutex& ActiveMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const SiteTable>& ActiveTable() {
  static std::shared_ptr<const SiteTable> table = std::make_shared<const SiteTable>(BuiltInSites());
  return table;
}

}  // namespace

const SiteTable& BuiltInSites() {
  static const SiteTable sites = MakeBuiltInSites();
  return sites;
}

const SiteRules* FindSite(const SiteTable& table, std::string_view name) {
  for (const SiteRules& site : table) {
    if (site.name == name) return &site;
  }
  return nullptr;
}

std::shared_ptr<const SiteTable> ActiveSites() {
  std::lock_guard lock(ActiveMutex());
  return ActiveTable();
}

void UseSites(SiteTable table) {
  SetSourceThreads(table);
  auto shared = std::make_shared<const SiteTable>(std::move(table));
  std::lock_guard lock(ActiveMutex());
  ActiveTable() = std::move(shared);
}

}  // namespace raziriz
