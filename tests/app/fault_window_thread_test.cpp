// The window against the hostile server: a marker site's button (PPTV, on the
// window's thread), a pattern site's button (Tencent Video, on a worker) and the
// home feed, each through every case; then "全部保存" over a few of them. Every
// run ends, the list holds no rows or those of the part that arrived, the note
// over an empty list says what happened, the busy mark ends, and the next run
// on the same address fills the list as ever.
//
// The two stalling cases are left out, as in the headless sources' test: a
// source waits out its client's default time-out (15 s, 30 s).

#include <QPushButton>
#include <QSignalSpy>

#include <chrono>

#include "tests/app/app_test_support.h"
#include "tests/app/fake_dialogs.h"
#include "tests/save/save_test_support.h"
#include "tests/sources/source_test_support.h"
#include "tests/support/fault_server.h"

using raziriz::app::MainWindow;
using raziriz::testing::FaultCase;
using raziriz::testing::FaultServer;

namespace {

using raziriz::testing::kNoSlidesNote;
using raziriz::testing::kSiteButtonCaption;

const QString kUnreachable = QStringLiteral("无法连接 127.0.0.1：");

// What a run leaves.
enum class Left {
  Unreachable,  // no rows, "无法连接 127.0.0.1：" and the client's failure text
  Http302,      // no rows, "无法连接 127.0.0.1：HTTP 302"
  NoSlides,     // no rows, the page came without slides
  Rows,         // the rows of the whole page, which arrived before the fault
};

struct Case {
  FaultCase fault;
  Left pptv;  // WebRequest: only a complete answer has a body
  Left qq;    // DirectHttpRequest: keeps what arrived once the headers came
  Left home;  // WebRequest
};

const Case kCases[] = {
    {FaultCase::CloseMidBody, Left::Unreachable, Left::Rows, Left::Unreachable},
    {FaultCase::MalformedChunk, Left::Unreachable, Left::Rows, Left::Unreachable},
    {FaultCase::CorruptGzip, Left::Unreachable, Left::NoSlides, Left::Unreachable},
    {FaultCase::GzipBomb, Left::NoSlides, Left::NoSlides, Left::NoSlides},
    {FaultCase::HugeContentLength, Left::Unreachable, Left::Rows, Left::Unreachable},
    {FaultCase::ManyHeaderLines, Left::Unreachable, Left::Unreachable, Left::Unreachable},
    {FaultCase::HugeHeaderLine, Left::Unreachable, Left::Unreachable, Left::Unreachable},
    {FaultCase::RedirectLoop, Left::Http302, Left::Unreachable, Left::Http302},
    {FaultCase::RedirectToFile, Left::Unreachable, Left::Unreachable, Left::Unreachable},
    {FaultCase::RedirectToFtp, Left::Unreachable, Left::Unreachable, Left::Unreachable},
    {FaultCase::HugeBody, Left::NoSlides, Left::NoSlides, Left::NoSlides},
    {FaultCase::StartMarkerFlood, Left::NoSlides, Left::NoSlides, Left::NoSlides},
    {FaultCase::RandomBytes, Left::NoSlides, Left::NoSlides, Left::NoSlides},
    {FaultCase::Gb2312PageHoldsUtf8, Left::NoSlides, Left::NoSlides, Left::NoSlides},
    {FaultCase::Utf8PageHoldsGbk, Left::NoSlides, Left::NoSlides, Left::NoSlides},
    {FaultCase::Utf8PageHoldsRandom, Left::NoSlides, Left::NoSlides, Left::NoSlides},
    {FaultCase::Gb2312PageHoldsRandom, Left::NoSlides, Left::NoSlides, Left::NoSlides},
    {FaultCase::HugePng, Left::NoSlides, Left::NoSlides, Left::NoSlides},
    {FaultCase::HugeJpeg, Left::NoSlides, Left::NoSlides, Left::NoSlides},
};

constexpr std::size_t kQq = 0;
constexpr std::size_t kPptv = 6;

// One of the three readers, as the window runs it.
struct Reader {
  const char* name;
  const char* fixture;      // the page the page-carrying cases send
  const char* floodMarker;  // the start marker the reader looks for
  Left Case::*left;
  std::size_t tab;  // the site's tab page; ignored for the home feed
  bool homeFeed;
};

const Reader kReaders[] = {
    {"pptv", "pptv/index.html", "<!--标题和小图 s-->", &Case::pptv, kPptv, false},
    {"qq", "qq/index.html", "data-bgimage=\"", &Case::qq, kQq, false},
    {"home", "home_feed.html", "<p style=\"text-align: center;\">", &Case::home, 0, true},
};

bool IsUnreachableNote(const QString& note) {
  return note.startsWith(kUnreachable) && note.size() > kUnreachable.size();
}

}  // namespace

class FaultWindowThreadTest : public QObject {
  Q_OBJECT

 private slots:
  void readers_data() {
    QTest::addColumn<int>("reader");
    for (int i = 0; i < static_cast<int>(std::size(kReaders)); ++i) QTest::newRow(kReaders[i].name) << i;
  }

  void readers() {
    QFETCH(int, reader);
    const Reader& r = kReaders[reader];
    FaultServer server(FaultCase::CloseMidBody);
    server.SetPage(raziriz::testing::ReadFixture(r.fixture));
    server.SetFloodMarker(r.floodMarker);
    const auto unshown = raziriz::testing::MakeUnshownWindow(server.BaseUrl());
    MainWindow& window = *unshown;
    raziriz::app::QtPosterList& list = r.homeFeed ? window.mainList() : window.siteList(r.tab);

    server.ServeWholePage();
    QVERIFY(Run(window, r));
    const int wholePage = list.RowCount();
    QVERIFY(wholePage > 0);

    for (const Case& c : kCases) {
      const QByteArray name(raziriz::testing::FaultCaseName(c.fault).data(),
                            static_cast<qsizetype>(raziriz::testing::FaultCaseName(c.fault).size()));
      server.Serve(c.fault);
      QVERIFY2(Run(window, r), name);
      const Left left = c.*(r.left);
      const QString note = r.homeFeed ? window.mainListHint().Note() : window.siteHint(r.tab).Note();
      QVERIFY2(list.RowCount() == (left == Left::Rows ? wholePage : 0), name);
      switch (left) {
        case Left::Unreachable:
          // The client's own words, never a status.
          QVERIFY2(IsUnreachableNote(note) && !note.contains(QStringLiteral("HTTP")), qPrintable(name + " " + note));
          break;
        case Left::Http302:
          QVERIFY2(note == kUnreachable + QStringLiteral("HTTP 302"), qPrintable(name + " " + note));
          break;
        case Left::NoSlides:
          QVERIFY2(note == kNoSlidesNote, qPrintable(name + " " + note));
          break;
        case Left::Rows:
          QVERIFY2(note.isEmpty(), qPrintable(name + " " + note));
          break;
      }
      QVERIFY2(server.TrapConnections() == 0, name);

      // The same address answering again fills the list again.
      server.ServeWholePage();
      QVERIFY2(Run(window, r), name);
      QVERIFY2(list.RowCount() == wholePage, name);
    }
  }

  // "全部保存" over pictures from a few cases and a good one: the run ends, only
  // the good picture is in the folder, and the summary names each failure.
  void saveAll() {
    raziriz::testing::PictureServer good;
    const std::string picture = raziriz::testing::Picture(raziriz::testing::kJpegMagic, 2000, 'g');
    good.Serve("/good.jpg", picture);
    const FaultServer cut(FaultCase::CloseMidBody);
    const FaultServer bomb(FaultCase::GzipBomb);
    const FaultServer huge(FaultCase::HugeBody);
    const FaultServer file(FaultCase::RedirectToFile);
    raziriz::testing::TempFolder folder;
    auto dialogs = std::make_shared<raziriz::testing::DialogCalls>();
    dialogs->folderAnswer = folder.path();
    MainWindow window(raziriz::testing::AddressesOn(raziriz::testing::kClosedBase),
                      std::make_unique<raziriz::testing::FakeDesktopServices>(
                          std::make_shared<raziriz::testing::DesktopCalls>()),
                      std::make_unique<raziriz::testing::FakeDialogs>(dialogs));
    raziriz::app::QtPosterList& list = window.siteList(kQq);
    const std::pair<const char*, std::string> rows[] = {
        {"cut", cut.BaseUrl() + "/p.jpg"},   {"bomb", bomb.BaseUrl() + "/p.jpg"},
        {"huge", huge.BaseUrl() + "/p.jpg"}, {"file", file.BaseUrl() + "/p.jpg"},
        {"good", good.Url("/good.jpg")},
    };
    for (const auto& [title, address] : rows) {
      const int at = list.AppendRow();
      list.SetCell(at, 0, std::to_string(at + 1));
      list.SetCell(at, 1, "qq");
      list.SetCell(at, 2, title);
      list.SetCell(at, 3, address);
    }
    QSignalSpy finished(&window.listMenus(), &raziriz::app::ListMenus::finished);
    window.listMenus().SaveAll(list, 3);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);

    QCOMPARE(window.listMenus().lastSummary()->Line(), std::string("saved 1, skipped 0, failed 4"));
    QCOMPARE(raziriz::testing::NamesIn(folder.path()), std::set<std::string>{"qq-5-good.jpg"});
    QCOMPARE(raziriz::testing::ReadFile(folder.path() / "qq-5-good.jpg"), picture);
    QCOMPARE(dialogs->messages.size(), std::size_t{1});
    const QString text = dialogs->messages[0].text;
    QCOMPARE(dialogs->messages[0].kind, raziriz::app::MessageKind::Warning);
    for (const char* line : {"qq-1-cut：transfer closed", "qq-2-bomb：exceeds the 64 MiB limit",
                             "qq-3-huge：exceeds the 64 MiB limit", "qq-4-file：Protocol \"file\""}) {
      QVERIFY2(text.contains(QString::fromUtf8(line)), qPrintable(text));
    }
    QVERIFY(!window.listMenus().Running());
  }

 private:
  // Runs the reader once on an emptied list and waits for its end; false when
  // it did not end, or its busy mark or caption stayed.
  static bool Run(MainWindow& window, const Reader& r) {
    if (r.homeFeed) {
      window.LoadHomeFeed();
      return true;
    }
    window.siteList(r.tab).Clear();  // Tencent Video appends
    auto* button = window.findChild<QPushButton*>(QString::fromUtf8(
        raziriz::AllSources()[r.tab].buttonName.data(),
        static_cast<qsizetype>(raziriz::AllSources()[r.tab].buttonName.size())));
    if (button == nullptr) return false;
    button->click();
    if (!QTest::qWaitFor([&] { return !window.SiteShownBusy(r.tab) && !window.SourceRunning(r.tab); }, 60000)) {
      return false;
    }
    return button->text() == kSiteButtonCaption;
  }
};

RAZIRIZ_APP_TEST_MAIN(FaultWindowThreadTest)
#include "fault_window_thread_test.moc"
