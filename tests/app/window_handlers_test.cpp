// The window's handlers against loopback servers: the home feed with its
// version check, the visit counter, the keyword search and the hand-offs to
// the browser.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <stdexcept>

#include "tests/app/app_test_support.h"
#include "text/event_hook.h"

using raziriz::app::MainWindow;
using raziriz::testing::DesktopCalls;
using raziriz::testing::LoopbackServer;
using raziriz::testing::Reply;
using raziriz::testing::SeenRequest;

namespace {

// Turns a UTF-8 literal into a QString; the Chinese object names and captions below are all UTF-8
// bytes.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The next search starts at at + to.size(), just past the inserted text. A replacement that
  // contains `from` is therefore not scanned again; for example, "{VERSION}" becomes "2.0" once
  // per occurrence.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The maker's poster page and the counter page, with what the test sets.
class MakerSite {
 public:
  // An HTTPS loopback server that answers /haibao with the home_feed.html fixture, with {VERSION}
  // and {UPDATE} filled in, and answers /counts8790.html with counter_. Each request is logged as
  // "method path body". The handlers and the setters share mutex_, so the test can change the
  // answers and read the log while the server is serving.
  MakerSite() : server_(LoopbackServer::Scheme::Https) {
    server_.Handle("/haibao", [this](const SeenRequest& request) {
      std::lock_guard lock(mutex_);
      seen_.push_back(request.method + " " + request.path + " " + request.body);
      // {VERSION} is replaced before {UPDATE}, and both are replaced in a fresh copy of the
      // fixture on every request. A setter called between requests therefore shows up in the next
      // page.
      std::string page = ReplaceAll(raziriz::testing::ReadFixture("home_feed.html"), "{VERSION}", version_);
      return raziriz::testing::ClosingReply(ReplaceAll(page, "{UPDATE}", update_));
    });
    server_.Handle("/counts8790.html", [this](const SeenRequest& request) {
      std::lock_guard lock(mutex_);
      seen_.push_back(request.method + " " + request.path + " " + request.body);
      return raziriz::testing::ClosingReply(counter_);
    });
  }

  void SetVersion(std::string version) {
    std::lock_guard lock(mutex_);
    version_ = std::move(version);
  }
  void SetUpdateAddress(std::string address) {
    std::lock_guard lock(mutex_);
    update_ = std::move(address);
  }
  void SetCounter(std::string text) {
    std::lock_guard lock(mutex_);
    counter_ = std::move(text);
  }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::string Base() const { return server_.BaseUrl(); }

 private:
  LoopbackServer server_;
  std::mutex mutex_;
  // "2.0" differs from the window's own version, which the "same" row of versionCheck shows to be
  // "1.0". With this default the feed offers an update and enables the update button.
  std::string version_ = "2.0";
  std::string update_ = "https://www.zorvi.example/download";
  // Empty until SetCounter is called, so the counter page has an empty body by default.
  std::string counter_;
  std::vector<std::string> seen_;
};

// Builds a window whose addresses all point at `base`, with a fake desktop that records what it
// would open or copy in `calls`.
struct Window {
  std::shared_ptr<DesktopCalls> calls = std::make_shared<DesktopCalls>();
  std::unique_ptr<MainWindow> window;

  explicit Window(const std::string& base)
      : window(std::make_unique<MainWindow>(raziriz::testing::AddressesOn(base),
                                            std::make_unique<raziriz::testing::FakeDesktopServices>(calls))) {}

  template <typename T>
  T* Find(const char* name) const {
    // Looks a child up by its UTF-8 object name. The result is null when no child of type T has
    // that name.
    return window->findChild<T*>(Q(name));
  }
  QString Caption(const char* name) const { return Find<QLabel>(name)->text(); }
  QPushButton* UpdateButton() const { return Find<QPushButton>("按钮_更新"); }
  void ClickRefresh() const { QTest::mouseClick(Find<QPushButton>("按钮_获取"), Qt::LeftButton); }

  // The main list's rows as "number|title|address" in UTF-8.
  QStringList Rows() const {
    // Reads columns 0 to 2 of every row, so a row numbered 1 with title "甲" and address "a.png"
    // reads "1|甲|a.png".
    QStringList rows;
    raziriz::app::QtPosterList& list = window->mainList();
    for (int row = 0; row < list.RowCount(); ++row) {
      QStringList cells;
      for (int column = 0; column < 3; ++column) cells << raziriz::app::ToQString(list.CellText(row, column));
      rows << cells.join('|');
    }
    return rows;
  }
};

// The rows the home_feed.html fixture yields, numbered from 1 in page order.
const QStringList kFixtureRows{
    Q("1|春天故事|https://img.zorvi.example/2026/one.jpg"),
    Q("2|故事新编|https://img.zorvi.example/2026/two.jpg"),
    Q("3|夏日里的一首老歌呀x|https://img.zorvi.example/2026/three.jpg"),
};

}  // namespace

class WindowHandlersTest : public QObject {
  Q_OBJECT

 private slots:
  // Start-up: the home feed, then the counter, both POST without a body.
  void startUpLoadsFeedThenCounts() {
    MakerSite site;
    // Entries are separated by "&#10;" and end with "点击申请计数器". The panes below show that pane 1
    // gets today's count (3), pane 3 yesterday's (12) and pane 5 the total (4567).
    site.SetCounter("昨日访问：12&#10;今日访问：3&#10;累计访问：4567&#10;点击申请计数器");
    Window w(site.Base());
    QSignalSpy created(w.window.get(), &MainWindow::createdHandled);
    w.window->show();
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 10000);

    // The feed is requested before the counter. Each entry ends in a space followed by an empty
    // body, which shows that both POSTs carry no body.
    QCOMPARE(site.Seen(), (std::vector<std::string>{"POST /haibao ", "POST /counts8790.html "}));
    QCOMPARE(w.Rows(), kFixtureRows);
    // The notice keeps "&amp;" as written; the fetched text is not decoded.
    QCOMPARE(w.Caption("透明标签_公告"), Q("新年快乐 &amp; 海报每周更新"));
    QCOMPARE(w.Caption("透明标签_最新版本"), Q("2.0"));
    QCOMPARE(w.window->updateAddress(), std::string("https://www.zorvi.example/download"));
    QCOMPARE(w.UpdateButton()->text(), Q("有新版本请更新！"));
    QVERIFY(w.UpdateButton()->isEnabled());

    raziriz::app::PaneStatusBar& bar = w.window->statusBar();
    QCOMPARE(bar.PaneText(1), Q("3"));
    QCOMPARE(bar.PaneText(3), Q("12"));
    QCOMPARE(bar.PaneText(5), Q("4567"));
  }

  // The version check compares exact bytes.
  void versionCheck_data() {
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    // Only the exact bytes "1.0" count as the same version. A blank, an extra zero or a lower
    // number still offers the update.
    QTest::newRow("same") << "1.0" << Q("当前版本无更新！") << false;
    QTest::newRow("trailing blank") << "1.0 " << Q("有新版本请更新！") << true;
    QTest::newRow("leading blank") << " 1.0" << Q("有新版本请更新！") << true;
    QTest::newRow("trailing zero") << "1.00" << Q("有新版本请更新！") << true;
    QTest::newRow("lower") << "0.9" << Q("有新版本请更新！") << true;
  }
  void versionCheck() {
    QFETCH(QString, latest);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    MakerSite site;
    site.SetVersion(latest.toStdString());
    Window w(site.Base());
    // Called directly without showing the window, so the checks run as soon as it returns.
    w.window->LoadHomeFeed();
    QCOMPARE(w.Caption("透明标签_最新版本"), latest);
    QCOMPARE(w.UpdateButton()->text(), caption);
    QCOMPARE(w.UpdateButton()->isEnabled(), enabled);
  }

  void unreachablePageEmptiesEverything() {
    Window w(raziriz::testing::kClosedBase);
    // This row exists before the load. The empty Rows() below shows that a failed load clears old
    // rows too.
    w.window->mainList().AppendRow();  // an old row goes too
    w.window->LoadHomeFeed();
    QCOMPARE(w.Rows(), QStringList());
    QCOMPARE(w.Caption("透明标签_公告"), QString());
    QCOMPARE(w.Caption("透明标签_最新版本"), QString());
    QVERIFY(w.window->updateAddress().empty());
    // With no version fetched, the empty latest version differs from the window's own, so the
    // button still offers an update.
    QCOMPARE(w.UpdateButton()->text(), Q("有新版本请更新！"));
    QVERIFY(w.UpdateButton()->isEnabled());
    w.window->ShowVisitCounts();
    for (int pane : {1, 3, 5}) QCOMPARE(w.window->statusBar().PaneText(pane), QString());
  }

  // A refresh empties the list and numbers from 1 again; it never enables the
  // button once the versions matched.
  void refresh() {
    MakerSite site;
    site.SetVersion("1.0");
    Window w(site.Base());
    w.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    // Showing the window loads the feed; with version "1.0" the button ends up disabled.
    QTRY_COMPARE_WITH_TIMEOUT(w.Rows(), kFixtureRows, 10000);
    QVERIFY(!w.UpdateButton()->isEnabled());

    site.SetVersion("2.0");
    w.ClickRefresh();
    // The same three rows numbered 1 to 3 appear, not six rows, so the refresh cleared the list
    // first. The button stays disabled even though "2.0" now differs.
    QCOMPARE(w.Rows(), kFixtureRows);
    QCOMPARE(w.UpdateButton()->text(), Q("有新版本请更新！"));
    QVERIFY(!w.UpdateButton()->isEnabled());
  }

  // A click on the refresh button that arrives while the feed is being cut (the
  // cutting lets events in) is ignored rather than interleaving a second set
  // of rows with the first.
  void refreshDuringRefresh() {
    MakerSite site;
    Window w(site.Base());
    // Queued with a zero delay, this second load runs only when the first one lets events in. It
    // is ignored, which the single logged request confirms.
    QTimer::singleShot(0, w.window.get(), [&w] { w.window->LoadHomeFeed(); });
    w.window->LoadHomeFeed();
    QCOMPARE(w.Rows(), kFixtureRows);
    QCOMPARE(site.Seen().size(), std::size_t{1});
  }

  // Fetched text is shown as written: the remote page's markup, entities and
  // pictures are not rendered, in the labels or in the status-bar panes.
  void fetchedTextIsPlain() {
    LoopbackServer server;
    server.Serve("/haibao", raziriz::testing::ClosingReply(
                                "<p>软件公告：欢迎<b>粗体</b> &amp; <i>更多</i></p><p>软件版本：<u>2.0</u></p>"));
    server.Serve("/counts8790.html",
                 raziriz::testing::ClosingReply("昨日访问：<i>12</i>&#10;今日访问：<b>3</b>&#10;"
                                                "累计访问：<img src=\"x.png\">&#10;点击申请计数器"));
    Window w(server.BaseUrl());
    w.window->LoadHomeFeed();
    w.window->ShowVisitCounts();
    raziriz::app::PaneStatusBar& bar = w.window->statusBar();
    // Each label keeps the markup exactly as fetched: the notice after its "软件公告：" prefix, the
    // version inside its <u> tag, and each count with its tag or picture. PlainText proves that
    // none of it is rendered.
    const std::pair<QLabel*, QString> shown[] = {
        {w.Find<QLabel>("透明标签_公告"), Q("欢迎<b>粗体</b> &amp; <i>更多</i>")},
        {w.Find<QLabel>("透明标签_最新版本"), Q("<u>2.0</u>")},
        {qobject_cast<QLabel*>(bar.PaneWidget(1)), Q("<b>3</b>")},
        {qobject_cast<QLabel*>(bar.PaneWidget(3)), Q("<i>12</i>")},
        {qobject_cast<QLabel*>(bar.PaneWidget(5)), Q("<img src=\"x.png\">")},
    };
    for (const auto& [label, text] : shown) {
      QVERIFY(label != nullptr);
      QCOMPARE(label->text(), text);
      QCOMPARE(label->textFormat(), Qt::PlainText);
    }
  }

  // A handler that ends in an exception (a failed allocation, say) leaves its
  // button working: the next refresh and the next site press run again.
  void exceptionLeavesButtonsWorking() {
    MakerSite site;
    Window w(site.Base());
    // kLetv is the source index that RunSource and SourceRunning use below.
    constexpr std::size_t kLetv = 4;  // a source of the window's thread
    // Pumping events is the first thing both handlers do that can be made to
    // fail from outside; each handler meets one failure.
    static int failures = 0;
    failures = 2;
    raziriz::SetEventPump([] {
      if (failures > 0) {
        --failures;
        throw std::runtime_error("pump");
      }
    });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, w.window->LoadHomeFeed());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, w.window->RunSource(kLetv));
    // Reinstalls the window's normal event hooks in place of the throwing pump, so the retries
    // below run normally.
    raziriz::app::InstallQtEventHooks();

    // The source no longer counts as running after its handler threw. The two logged requests are
    // the failed load's and this one.
    QVERIFY(!w.window->SourceRunning(kLetv));
    w.window->LoadHomeFeed();
    QCOMPARE(site.Seen().size(), std::size_t{2});
    QCOMPARE(w.Rows(), kFixtureRows);
  }

  void rowsWithoutTitles() {
    LoopbackServer server;
    // Two pictures but only one centred paragraph: titles pair with pictures in order, so the
    // second row gets an empty title.
    server.Serve("/haibao", raziriz::testing::ClosingReply("<img data-srcset=\"a.png\"><img data-srcset=\"b.png\">"
                                                           "<p style=\"text-align: center;\">甲</p>"));
    Window w(server.BaseUrl());
    w.window->LoadHomeFeed();
    QCOMPARE(w.Rows(), (QStringList{Q("1|甲|a.png"), Q("2||b.png")}));
  }

  void counterWithoutTotalsEnd() {
    MakerSite site;
    // Without the closing "点击申请计数器" the total is not read and pane 5 stays empty; today's and
    // yesterday's counts still fill panes 1 and 3.
    site.SetCounter("昨日访问：12&#10;今日访问：3&#10;累计访问：4567");
    Window w(site.Base());
    w.window->ShowVisitCounts();
    QCOMPARE(w.window->statusBar().PaneText(1), Q("3"));
    QCOMPARE(w.window->statusBar().PaneText(3), Q("12"));
    QCOMPARE(w.window->statusBar().PaneText(5), QString());
  }

  void search_data() {
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("selected");  // -1: nothing selected
    const QStringList titles{Q("春天故事"), Q("故事新编"), Q("夏日")};
    QTest::newRow("first match") << titles << Q("故事") << 0;
    QTest::newRow("later match") << titles << Q("新") << 1;
    // With no match the selection falls back to row 0.
    QTest::newRow("no match selects row 0") << titles << Q("冬") << 0;
    // An empty keyword passes over the empty title in row 0 and selects row 1.
    QTest::newRow("empty keyword skips empty titles") << QStringList{QString(), Q("春天")} << QString() << 1;
    // Matching is case-sensitive, so "pptv" misses "PPTV精选" and falls back to row 0.
    QTest::newRow("case counts") << QStringList{Q("夏日"), Q("PPTV精选")} << Q("pptv") << 0;
    QTest::newRow("exact case") << QStringList{Q("夏日"), Q("PPTV精选")} << Q("PPTV") << 1;
    // With no rows, nothing is selected.
    QTest::newRow("empty list") << QStringList() << Q("故事") << -1;
  }
  void search() {
    QFETCH(QStringList, titles);
    QFETCH(QString, keyword);
    QFETCH(int, selected);
    Window w(raziriz::testing::kClosedBase);
    QSignalSpy created(w.window.get(), &MainWindow::createdHandled);
    w.window->show();
    // Waits for the window to be active because the test checks which widget has focus after the
    // search.
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 10000);
    raziriz::app::QtPosterList& list = w.window->mainList();
    for (const QString& title : titles) {
      const int row = list.AppendRow();
      list.SetCell(row, 1, raziriz::app::FromQString(title));
    }
    // A previous selection is replaced.
    if (titles.size() > 2) list.SelectRow(2);
    w.Find<QLineEdit>("编辑框_搜索")->setText(keyword);
    QTest::mouseClick(w.Find<QPushButton>("按钮_搜索"), Qt::LeftButton);
    QCOMPARE(list.SelectedRow(), selected);
    // After a search, focus is always on the list's table.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list.view()));
  }

  // A press anywhere on the status bar opens pane 7's address.
  void statusBarLink() {
    Window w(raziriz::testing::kClosedBase);
    w.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    raziriz::app::PaneStatusBar& bar = w.window->statusBar();
    // Presses on pane 0 and on pane 7 each open the same address, so two identical entries are
    // recorded.
    QTest::mousePress(bar.PaneWidget(0), Qt::LeftButton);
    QTest::mousePress(bar.PaneWidget(7), Qt::LeftButton);
    QCOMPARE(w.calls->opened, (std::vector<std::string>(2, "https://www.zorvi.example")));
  }

  // The update address comes from a remote page: only web addresses are opened.
  void updateButton_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    // Only http and https are opened, in any letter case. Local files, programs, scripts, other
    // schemes and the empty address are not.
    QTest::newRow("https") << "https://www.zorvi.example/download?v=2" << true;
    QTest::newRow("http, any case") << "HTTP://pan.example/s/1" << true;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("program") << "C:\\Windows\\System32\\calc.exe" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("other scheme") << "ftp://files.example/a.zip" << false;
    QTest::newRow("empty") << "" << false;
  }
  void updateButton() {
    QFETCH(QString, address);
    QFETCH(bool, opened);
    MakerSite site;
    site.SetUpdateAddress(address.toStdString());
    Window w(site.Base());
    w.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    // Waits for the feed so that the update address is set. The default version "2.0" keeps the
    // button enabled.
    QTRY_COMPARE_WITH_TIMEOUT(w.Rows().size(), 3, 10000);
    QVERIFY(w.UpdateButton()->isEnabled());
    QTest::mouseClick(w.UpdateButton(), Qt::LeftButton);
    // A web address must be handed over unchanged; for any other address nothing may be opened.
    const std::vector<std::string> expected = opened ? std::vector{address.toStdString()} : std::vector<std::string>{};
    QCOMPARE(w.calls->opened, expected);
  }

  // A close that arrives while a handler of the window's thread is processing
  // events waits for that handler to return, then happens.
  void closeDuringWindowThreadHandler() {
    LoopbackServer server;
    std::string page;
    // Fifty pictures make fifty rows. The queued close therefore arrives while the load is still
    // cutting the page and letting events in.
    for (int i = 0; i < 50; ++i) page += "<img data-srcset=\"p" + std::to_string(i) + ".jpg\">";
    server.Serve("/haibao", raziriz::testing::ClosingReply(page));
    Window w(server.BaseUrl());
    QSignalSpy created(w.window.get(), &MainWindow::createdHandled);
    w.window->show();
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 10000);
    QTimer::singleShot(0, w.window.get(), &QWidget::close);
    w.window->LoadHomeFeed();  // lets events in while it cuts the page
    // The window is still visible when the load returns with all 50 rows, so the close waited for
    // the handler; QTRY then sees it happen.
    QVERIFY(w.window->isVisible());
    QCOMPARE(w.Rows().size(), 50);
    QTRY_VERIFY(!w.window->isVisible());
  }
};

RAZIRIZ_APP_TEST_MAIN(WindowHandlersTest)
#include "window_handlers_test.moc"
