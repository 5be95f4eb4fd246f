// What a list says about its run: the note over a list that a run left empty
// (an unreachable site, an error page, a page without slides), none over a list
// with rows, and the busy mark of a page whose source runs on a worker.

#include <QPushButton>
#include <QRegularExpression>

#include <condition_variable>
#include <map>
#include <optional>

#include "app/list_hint.h"
#include "tests/app/app_test_support.h"
#include "tests/sources/source_test_support.h"

using raziriz::PageOutcome;
using raziriz::RunOutcome;
using raziriz::app::MainWindow;
using raziriz::testing::FakeSite;
using raziriz::testing::LoopbackServer;
using raziriz::testing::SeenRequest;

namespace {

using raziriz::testing::kNoSlidesNote;
using raziriz::testing::kSiteButtonCaption;
using raziriz::testing::MakeUnshownWindow;

PageOutcome Page(const char* address, bool fetched, int status, const char* failure, int rows = 0) {
  PageOutcome page;
  page.address = address;
  page.fetched = fetched;
  page.status = status;
  page.failure = failure;
  page.rows = rows;
  return page;
}

// A site whose every page is one without slides; while held, it answers only
// once let go (or after 30 s).
class HeldSite {
 public:
  HeldSite() {
    server_.Handle(".*", [this](const SeenRequest&) {
      std::unique_lock lock(mutex_);
      ++requests_;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(30), [this] { return !held_; });
      return raziriz::testing::ClosingReply("<html></html>");
    });
  }
  ~HeldSite() { Hold(false); }
  void Hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }
  bool WaitForRequests(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_ >= count; });
  }
  std::string Base() const { return server_.BaseUrl(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int requests_ = 0;
  bool held_ = false;
  LoopbackServer server_;  // last: stopped first, while the state above exists
};

// A window run against one site: `pages` served by a FakeSite, or nothing
// listening when absent.
struct SiteCase {
  const char* name;
  std::size_t tab;  // 0 qq and 2 iqiyi run on workers, 3 mgtv and 4 letv on the window's thread
  std::optional<FakeSite::Pages> pages;
  const char* note;  // the whole note, or its start when it ends in "："
  int rows;
};

const SiteCase kSiteCases[] = {
    {"unreachable, worker, direct client", 0, std::nullopt, "无法连接 127.0.0.1：", 0},
    {"unreachable, window thread, web client", 3, std::nullopt, "无法连接 127.0.0.1：", 0},
    {"error page, worker", 2, FakeSite::Pages{}, "无法连接 127.0.0.1：HTTP 404", 0},
    {"error page, window thread, direct client", 4, FakeSite::Pages{}, "无法连接 127.0.0.1：HTTP 404", 0},
    {"page without slides, worker", 0, FakeSite::Pages{{"/", "=<html><body>new look</body></html>"}},
     "已获取页面，但没有找到幻灯片（网站可能已改版）", 0},
    {"page without slides, window thread", 3, FakeSite::Pages{{"/", "=<html><body>new look</body></html>"}},
     "已获取页面，但没有找到幻灯片（网站可能已改版）", 0},
    {"rows, worker", 2, raziriz::testing::FixturePages("iqiyi"), "", 3},
    {"rows, window thread", 3, raziriz::testing::FixturePages("mgtv"), "", 3},
};

}  // namespace

class ListHintThreadTest : public QObject {
  Q_OBJECT

 private slots:
  // The note chosen from a run's pages.
  void noteFromOutcome() {
    struct Case {
      const char* name;
      RunOutcome run;
      QString note;
    };
    const Case cases[] = {
        {"not run", {false, {}}, {}},
        {"no pages", {true, {}}, {}},
        {"unreachable", {true, {Page("https://v.qq.com/", false, 0, "711 发送请求失败!")}},
         QStringLiteral("无法连接 v.qq.com：711 发送请求失败!")},
        {"no failure text", {true, {Page("http://127.0.0.1:8080/x", false, 0, "")}},
         QStringLiteral("无法连接 127.0.0.1：no response")},
        {"error status", {true, {Page("https://www.iqiyi.com/", true, 503, "")}},
         QStringLiteral("无法连接 www.iqiyi.com：HTTP 503")},
        {"redirect left over", {true, {Page("https://www.iqiyi.com/", true, 302, "")}},
         QStringLiteral("无法连接 www.iqiyi.com：HTTP 302")},
        {"no slides", {true, {Page("https://www.mgtv.com/", true, 200, "")}}, kNoSlidesNote},
        {"saved file without slides", {true, {Page("mgtv.html", true, 0, "")}}, kNoSlidesNote},
        {"unreachable file name", {true, {Page("mgtv.html", false, 0, "no saved page")}},
         QStringLiteral("无法连接 mgtv.html：no saved page")},
        // The page that could not be had explains the empty list better than the one that came.
        {"one of two pages unreachable",
         {true, {Page("https://tv.sohu.com/movie/", true, 200, ""), Page("https://tv.sohu.com/drama/", false, 0, "timed out")}},
         QStringLiteral("无法连接 tv.sohu.com：timed out")},
        {"rows from one page",
         {true, {Page("https://tv.sohu.com/movie/", false, 0, "timed out"), Page("https://tv.sohu.com/drama/", true, 200, "", 2)}},
         {}},
    };
    for (const Case& c : cases) QVERIFY2(raziriz::app::EmptyListHint(c.run) == c.note, c.name);
  }

  void siteRun_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < static_cast<int>(std::size(kSiteCases)); ++i) QTest::newRow(kSiteCases[i].name) << i;
  }

  // A press runs the source to its end; the list then holds its rows or, empty,
  // the note saying why; the button's caption is back as it was.
  void siteRun() {
    QFETCH(int, index);
    const SiteCase& c = kSiteCases[index];
    std::optional<FakeSite> site;
    if (c.pages) site.emplace(*c.pages);
    auto window = MakeUnshownWindow(site ? site->BaseUrl() : raziriz::testing::kClosedBase);
    auto* button = window->findChild<QPushButton*>(
        QString::fromUtf8(raziriz::AllSources()[c.tab].buttonName.data(),
                          static_cast<qsizetype>(raziriz::AllSources()[c.tab].buttonName.size())));
    QVERIFY(button != nullptr);
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->SiteShownBusy(c.tab), 10000);

    QCOMPARE(window->siteList(c.tab).RowCount(), c.rows);
    const QString note = window->siteHint(c.tab).Note();
    const QString expected = QString::fromUtf8(c.note);
    if (expected.endsWith(QStringLiteral("："))) {
      // The reason is the client's own failure text, never a status: the direct
      // client's numbered failures ("711 ...") are no response.
      QVERIFY2(note.startsWith(expected) && note.size() > expected.size(), qPrintable(note));
      QVERIFY2(!note.contains(QRegularExpression(QStringLiteral("：HTTP \\d+$"))), qPrintable(note));
    } else {
      QCOMPARE(note, expected);
    }
    QCOMPARE(button->text(), kSiteButtonCaption);
  }

  // The home feed's list says the same about the maker's page.
  void homeFeed() {
    struct Case {
      const char* name;
      std::optional<FakeSite::Pages> pages;
      QString note;  // the whole note, or its start when it ends in "："
    };
    const Case cases[] = {
        {"unreachable", std::nullopt, QStringLiteral("无法连接 127.0.0.1：")},
        {"error page", FakeSite::Pages{}, QStringLiteral("无法连接 127.0.0.1：HTTP 404")},
        {"no posters", FakeSite::Pages{{"/haibao", "=<html><p>软件版本：1.0</p></html>"}}, kNoSlidesNote},
        {"posters", FakeSite::Pages{{"/haibao", "home_feed.html"}}, QString()},
    };
    for (const Case& c : cases) {
      std::optional<FakeSite> site;
      if (c.pages) site.emplace(*c.pages);
      auto window = MakeUnshownWindow(site ? site->BaseUrl() : raziriz::testing::kClosedBase);
      window->LoadHomeFeed();
      const QString note = window->mainListHint().Note();
      if (c.note.endsWith(QStringLiteral("："))) {
        QVERIFY2(note.startsWith(c.note) && note.size() > c.note.size(), c.name);
      } else {
        QVERIFY2(note == c.note, c.name);
      }
      QVERIFY2((window->mainList().RowCount() > 0) == c.note.isEmpty(), c.name);
    }
  }

  // The page shows it is busy from the press until the worker's run has ended;
  // a new run takes the last run's note away at once.
  void busyWhileTheWorkerRuns() {
    HeldSite site;
    auto window = MakeUnshownWindow(site.Base());
    constexpr std::size_t kIqiyi = 2;
    auto* button = window->findChild<QPushButton*>(QStringLiteral("按钮_爱奇艺幻灯"));
    QWidget* rowsArea = window->siteList(kIqiyi).view()->viewport();

    for (int run = 1; run <= 2; ++run) {
      site.Hold(true);
      button->click();
      QVERIFY(site.WaitForRequests(run));
      QVERIFY(window->SiteShownBusy(kIqiyi));
      QVERIFY(button->text().startsWith(kSiteButtonCaption) && button->text() != kSiteButtonCaption);
      QCOMPARE(rowsArea->cursor().shape(), Qt::BusyCursor);
      QCOMPARE(window->siteHint(kIqiyi).Note(), QString());

      site.Hold(false);
      QTRY_VERIFY_WITH_TIMEOUT(!window->SiteShownBusy(kIqiyi), 10000);
      QCOMPARE(button->text(), kSiteButtonCaption);
      QVERIFY(!rowsArea->testAttribute(Qt::WA_SetCursor));
      QCOMPARE(window->siteHint(kIqiyi).Note(), kNoSlidesNote);
      QCOMPARE(window->siteList(kIqiyi).RowCount(), 0);
    }

    // Rows arriving take the note away too.
    window->siteList(kIqiyi).AppendRow();
    QCOMPARE(window->siteHint(kIqiyi).Note(), QString());
  }
};

RAZIRIZ_APP_TEST_MAIN(ListHintThreadTest)
#include "list_hint_thread_test.moc"
