// Generated pages for every site: the carousel of `slides` slides among ordinary
// page markup with Chinese text, in the shape each site's page has it.

#include "bench/site_pages.h"

#include "text/charset.h"

namespace raziriz::bench {
namespace {

// Ordinary page markup around the carousel: links, pictures and Chinese text,
// none of it carrying a site's slide markers.
std::string Filler(std::size_t bytes, std::string_view lineEnd) {
  std::string filler;
  // The loop stops at the first row that brings the size to `bytes` or beyond, so the result can
  // overshoot by up to one row, and `bytes` 0 gives an empty string. The row number makes each
  // link, cover and alt text distinct.
  for (int row = 0; filler.size() < bytes; ++row) {
    const std::string n = std::to_string(row);
    filler += "<li class=\"list-item\"><a href=\"https://v.example.com/play/" + n + ".html\" target=\"_blank\">";
    filler += "<img class=\"cover\" src=\"https://img.example.com/cover/" + n + ".jpg\" alt=\"影片" + n + "\"></a>";
    filler += "<p class=\"desc\">这是第" + n + "部影片的简介，讲述了一段动人的故事。</p></li>";
    // The line end is appended after every row, so a page built with "\r\n" gets CR LF all through
    // its filler.
    filler += lineEnd;
  }
  return filler;
}

std::string Title(int i) { return "海报标题" + std::to_string(i); }

// A page of about `bytes`: head, a tenth of the filler, the carousel, the rest.
std::string Page(std::size_t bytes, const std::string& carousel, std::string_view lineEnd = "\n") {
  std::string page = "<!DOCTYPE html>";
  page += lineEnd;
  page += "<html><head><meta charset=\"utf-8\"><title>首页</title></head><body>";
  page += lineEnd;
  // Example with 1 MB (1048576 bytes): head, then at least 104857 bytes of filler, then the
  // carousel, then enough filler to reach 1048576, and then the closing tags, which come on top of
  // that.
  page += Filler(bytes / 10, lineEnd);
  page += carousel;
  // When the head, the first filler and the carousel already reach `bytes`, the tail filler is
  // empty rather than an unsigned subtraction wrapping around.
  page += Filler(bytes > page.size() ? bytes - page.size() : 0, lineEnd);
  page += "</body></html>";
  page += lineEnd;
  return page;
}

// Slides are numbered from 1 to `count` and passed to `slide` in that order. A count of 0 or less
// gives an empty carousel.
template <typename SlideText>
std::string Slides(int count, SlideText slide) {
  std::string slides;
  for (int i = 1; i <= count; ++i) slides += slide(i);
  return slides;
}

// Lays out a slide with the same eight- and four-space indents, CR LF ends and attribute text that
// FilmPattern in regex_bench.cpp expects: the title sits in the h2 and the image in the
// background-image url.
std::string SohuFilm(int i) {
  const std::string n = std::to_string(i);
  return "    <div class=\"item-info\">\r\n"
         "        <h2 class=\"item-info-title\">" + Title(i) + "</h2>\r\n"
         "        <p class=\"item-info-brief\">简介</p>\r\n"
         "        <a href=\"//tv.sohu.com/v/" + n + ".html\" target=\"_blank\" class=\"item-info-see\" pb-click "
         "data-pb-txid=\"focus_bigvideowatch\" data-pb-other=\"a\"></a>\r\n"
         "        <span class=\"item-info-voice item-info-voice-no hidden\" pb-click "
         "data-pb-txid=\"focus_bigvideomute\"></span>\r\n"
         "    </div>\r\n"
         "    <div class=\"item-video\" style=\"background-color:#101010;background-image:url(//photocdn.sohu.com/f" + n +
         ".jpg);\">\r\n    </div>\r\n";
}

// A series slide carries its image in the li's data-bgimage and its title in the em.
std::string SohuSeries(int i) {
  const std::string n = std::to_string(i);
  return "                <li class=\"item\" data-back=\"#202020\" data-bgimage=\"//photocdn.sohu.com/s" + n + ".jpg\">\r\n"
         "                    <a href=\"//tv.sohu.com/s/" + n + ".html\" target=\"_blank\" data-pb-other=\"b\" class=\"item-link\">\r\n"
         "                <em class=\"item-name\">" + Title(i) + "</em>\r\n"
         "                    </a>\r\n                </li>\r\n";
}

// The pages of each site, by path and query, as the site would serve them.
}  // namespace

std::map<std::string, std::string> SitePages(const std::string& site, std::size_t bytes, int slides) {
  // Both lambdas bind this call's `bytes` and `slides`. The qualified names are needed so that
  // each call reaches the namespace function and not the lambda being declared.
  const auto Page = [bytes](const std::string& carousel, std::string_view lineEnd = "\n") {
    return raziriz::bench::Page(bytes, carousel, lineEnd);
  };
  const auto Slides = [slides](auto slide) { return raziriz::bench::Slides(slides, slide); };
  if (site == "pptv") {
    return {{"/", Page("<!--标题和小图 s--><ul>\n" + Slides([](int i) {
                         return "<li><img data-source=\"//img.pptv.com/s" + std::to_string(i) +
                                ".jpg\"><span class=\"main\">" + Title(i) + "</span><span class=\"sub\">x</span></li>\n";
                       }) + "</ul><!--标题和小图 e-->\n")}};
  }
  if (site == "iqiyi") {
    return {{"/", Page("<a>我要合作</a>\n" + Slides([](int i) {
                         return "<a style=\"background-image:url(//pic.iqiyipic.com/s" + std::to_string(i) +
                                ".jpg);\"><span class=\"b-topslidernew-tit\">" + Title(i) +
                                "</span><span class=\"colon\">&nbsp;</span></a>\n";
                       }) + "<p>充值钻石打怪掉</p>\n")}};
  }
  if (site == "mgtv") {
    return {{"/", Page("<!--导航浮层区域露出--><script>var d=[" + Slides([](int i) {
                         return "{imgHUrl:\"https:\\u002F\\u002F1img.hitv.com\\u002Fs" + std::to_string(i) +
                                ".jpg\",playerType:1,a,autoPlayVideoId:a,name:\"" + Title(i) + "\",isShare:b},";
                       }) + "];</script><!--首页导航-新版-->\n")}};
  }
  if (site == "360") {
    // Builds a slide maker per page. The film page's colon span closes with ">&nbsp;" and the
    // animation page's with ">" alone, so the two carousels differ beyond their title class.
    const auto slide = [](const char* titleClass, const char* colon) {
      return [=](int i) {
        return "<a style=\"background-image:url(https://p.ssl.qhimg.com/s" + std::to_string(i) + ".jpg);\"><span class=\"" +
               titleClass + "\">" + Title(i) + "</span><span class=\"colon\"" + colon + "</span></a>\n";
      };
    };
    return {{"/dianying/index.html",
             Page("<!-- 顶部轮播图 -->\n" + Slides(slide("b-topslidernew-tit", ">&nbsp;")) + "<div class=\"tj-顶部筛选\">\n")},
            {"/dongman/index.html?from=dianshi_channel",
             Page("<div monitor-desc=\"焦点图\" monitor-shortpv monitor-shortpv-b monitor-cid=\"1\">\n" +
                  Slides(slide("b-topslider-tit", ">")) + "<h3>热门标签</h3>\n")}};
  }
  if (site == "2345") {
    // The page is built in UTF-8 and then converted whole, so `bytes` measures the UTF-8 form.
    // Because GBK takes two bytes for a Chinese character where UTF-8 takes three, the stored page
    // comes out shorter.
    return {{"/", raziriz::GbkFromUtf8(Page("<!-- 浮层广告   end -->\n" + Slides([](int i) {
                                          return "<a><img src=\"//img.2345.com/s" + std::to_string(i) +
                                                 ".jpg\"></a><span class=\"sTit\">" + Title(i) +
                                                 "</span><span class=\"sDes\">x</span>\n";
                                        }) + "<script>//fn_slide</script>\n"))}};
  }
  if (site == "letv") {
    // Nothing surrounds the slides, and the attributes run together with no space before
    // "data-state-report", "target" and "href".
    return {{"/", Page(Slides([](int i) {
               return "<div style=\"background-image:url(//i1.letvimg.com/s" + std::to_string(i) +
                      ".jpg);background-color:#000\"data-state-report=\"{}\"><a title=\"" + Title(i) +
                      "\"target=\"_blank\"href=\"//www.le.com/ptv/" + std::to_string(i) + ".html\"></a></div>\n";
             }))}};
  }
  if (site == "sohu") {
    // The drama and comic pages carry identical carousels. Map order would be comic, drama, movie,
    // which FetchOrder does not follow.
    return {{"/movie/", Page(Slides(SohuFilm), "\r\n")},
            {"/drama/", Page(Slides(SohuSeries), "\r\n")},
            {"/comic/", Page(Slides(SohuSeries), "\r\n")}};
  }
  if (site == "qq") {
    // One image more than titles: the first image goes unshown.
    return {{"/", Page("<div data-bgimage=\"//puui.qpic.cn/s0.jpg\"></div>\n" + Slides([](int i) {
                         return "<div data-bgimage=\"//puui.qpic.cn/s" + std::to_string(i) + ".jpg\" _stat=\"焦点图:标题:" +
                                Title(i) + "\"></div>\n";
                       }) + "<div _stat=\"焦点图:标题:end\"></div>\n")}};
  }
  if (site == "youku") {
    return {{"/", Page("<a>VIP登录，跳过广告看大片</a>\n" + Slides([](int i) {
                         return "<a style=\"background-image:url(//liangcang-material.alicdn.com/s" + std::to_string(i) +
                                ".jpg)\" title=\"" + Title(i) + "\"><div class=\"t\"></div></a>\n";
                       }) + "<span>中国大陆</span>\n")}};
  }
  // An unknown site gets no pages, so make_site_pages writes nothing for it.
  return {};
}

// Returns the same keys that SitePages produces. For sohu this order (film, series, animation)
// differs from the map's alphabetical order.
std::vector<std::string> FetchOrder(const std::string& site) {
  if (site == "360") return {"/dianying/index.html", "/dongman/index.html?from=dianshi_channel"};
  if (site == "sohu") return {"/movie/", "/drama/", "/comic/"};
  // Any other name, including an unknown one, gets the single path "/".
  return {"/"};
}

}  // namespace raziriz::bench
