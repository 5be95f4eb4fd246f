// "全部保存" on its worker thread: names, counts and the summary of a hostile
// list; a Cancel that stops at once; a window closed in the middle of a run.

#include <QSignalSpy>

#include <atomic>
#include <chrono>

#include "tests/app/app_test_support.h"
#include "tests/app/fake_dialogs.h"
#include "tests/save/save_test_support.h"

using raziriz::app::MainWindow;
using raziriz::app::MessageKind;
using raziriz::testing::DialogCalls;
using raziriz::testing::NamesIn;
using raziriz::testing::PictureServer;
using raziriz::testing::TempFolder;
using namespace std::chrono_literals;

namespace {

struct Row {
  const char* number;
  const char* title;  // UTF-8
  std::string address;
};

// A window (never shown: painting would start Qt's own threads, which
// ThreadSanitizer cannot see into) whose dialogs choose `folder`.
struct Window {
  std::shared_ptr<raziriz::testing::DesktopCalls> desktop = std::make_shared<raziriz::testing::DesktopCalls>();
  std::shared_ptr<DialogCalls> dialogs = std::make_shared<DialogCalls>();
  std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(
      raziriz::testing::AddressesOn(raziriz::testing::kClosedBase),
      std::make_unique<raziriz::testing::FakeDesktopServices>(desktop),
      std::make_unique<raziriz::testing::FakeDialogs>(dialogs));

  explicit Window(const std::filesystem::path& folder) { dialogs->folderAnswer = folder; }

  // Fills site list 0 (platform "qq") and starts "全部保存" on it.
  raziriz::app::QtPosterList& SaveAll(const std::vector<Row>& rows) {
    raziriz::app::QtPosterList& list = window->siteList(0);
    for (const Row& row : rows) {
      const int at = list.AppendRow();
      list.SetCell(at, 0, row.number);
      list.SetCell(at, 1, "qq");
      list.SetCell(at, 2, raziriz::GbkFromUtf8(row.title));
      list.SetCell(at, 3, row.address);
    }
    window->listMenus().SaveAll(list, 3);
    return list;
  }
};

}  // namespace

class SaveAllThreadTest : public QObject {
  Q_OBJECT

 private slots:
  // Hostile titles become safe names, a failing picture is named with its
  // reason, an identical file already there is skipped and a different one
  // keeps its name (the new one gets a suffix); the progress counts every row.
  void savesAListWithHostileTitles() {
    PictureServer server;
    const std::string jpeg = raziriz::testing::Picture(raziriz::testing::kJpegMagic, 2000, 'j');
    const std::string png = raziriz::testing::Picture(raziriz::testing::kPngMagic, 3000, 'n');
    server.Serve("/1", jpeg);
    server.Serve("/2", png);
    server.Serve("/missing", "gone", 404);
    server.Serve("/same", jpeg);
    server.Serve("/other", png);
    TempFolder folder;
    raziriz::testing::WriteFile(folder.path() / "qq-4-相同.jpg", jpeg);
    raziriz::testing::WriteFile(folder.path() / "qq-5-同名.png", "the user's own file");

    Window w(folder.path());
    QSignalSpy finished(&w.window->listMenus(), &raziriz::app::ListMenus::finished);
    w.SaveAll({{"1", "../../etc/passwd", server.Url("/1")},
               {"2", "a<b>:c|d?*\t\"e\"", server.Url("/2")},
               {"3", "坏图", server.Url("/missing")},
               {"4", "相同", server.Url("/same")},
               {"5", "同名", server.Url("/other")}});
    QVERIFY(w.window->listMenus().Running());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);

    const auto& summary = *w.window->listMenus().lastSummary();
    QCOMPARE(summary.Line(), std::string("saved 3, skipped 1, failed 1"));
    QCOMPARE(NamesIn(folder.path()), (std::set<std::string>{"qq-1-.._.._etc_passwd.jpg", "qq-2-a_b__c_d____e_.png",
                                                            "qq-4-相同.jpg", "qq-5-同名.png", "qq-5-同名 (2).png"}));
    QCOMPARE(raziriz::testing::ReadFile(folder.path() / "qq-5-同名.png"), std::string("the user's own file"));
    QCOMPARE(raziriz::testing::ReadFile(folder.path() / "qq-5-同名 (2).png"), png);

    QCOMPARE(w.dialogs->folderStarts.size(), std::size_t{1});
    QCOMPARE(w.dialogs->progressOpen, 0);
    QCOMPARE(w.dialogs->progress.back().done, std::size_t{5});
    QCOMPARE(w.dialogs->progress.back().total, std::size_t{5});
    QCOMPARE(w.dialogs->messages.size(), std::size_t{1});
    const auto& message = w.dialogs->messages[0];
    QCOMPARE(message.kind, MessageKind::Warning);
    QVERIFY2(message.text.contains(QStringLiteral("已保存 3 张，跳过 1 张")), qPrintable(message.text));
    QVERIFY2(message.text.contains(QStringLiteral("失败 1 张")), qPrintable(message.text));
    QVERIFY2(message.text.contains(QStringLiteral("qq-3-坏图：HTTP 404")), qPrintable(message.text));
    QVERIFY(!w.window->listMenus().Running());

    // The folder is remembered for the next run.
    w.dialogs->folderAnswer.clear();
    w.window->listMenus().SaveAll(w.window->siteList(0), 3);
    QCOMPARE(w.dialogs->folderStarts.back(), folder.path());
    QVERIFY(!w.window->listMenus().Running());
  }

  // Cancel ends bodies that would never end at once, and leaves neither the
  // half-written files nor their temporary files.
  void cancelLeavesNoPartialFile() {
    PictureServer server;
    server.Serve("/quick", raziriz::testing::Picture(raziriz::testing::kJpegMagic));
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    server.ServeEndless("/slow", 1000, 20ms, sent);
    TempFolder folder;
    Window w(folder.path());
    QSignalSpy finished(&w.window->listMenus(), &raziriz::app::ListMenus::finished);
    w.SaveAll({{"1", "quick", server.Url("/quick")},
               {"2", "slow", server.Url("/slow")},
               {"3", "slow", server.Url("/slow")}});
    // Wait until the slow bodies are being written.
    QTRY_VERIFY_WITH_TIMEOUT(sent->load() > 20'000 && NamesIn(folder.path()).size() == 3, 20000);

    // The bodies never end: only the cancel can finish the run.
    w.dialogs->cancel();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(NamesIn(folder.path()), std::set<std::string>{"qq-1-quick.jpg"});
    QCOMPARE(w.window->listMenus().lastSummary()->Line(), std::string("saved 1, skipped 0, failed 0, cancelled 2"));
    QCOMPARE(w.dialogs->progressOpen, 0);
    QCOMPARE(w.dialogs->messages.size(), std::size_t{1});
    QVERIFY(w.dialogs->messages[0].text.contains(QStringLiteral("已取消，2 张没有保存")));
  }

  // Closing the window stops the run and joins its worker; nothing is left
  // behind and nothing more is shown.
  void closeDuringSaveAll() {
    PictureServer server;
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    server.ServeEndless("/slow", 1000, 20ms, sent);
    TempFolder folder;
    Window w(folder.path());
    w.SaveAll({{"1", "slow", server.Url("/slow")}, {"2", "slow", server.Url("/slow")}});
    QTRY_VERIFY_WITH_TIMEOUT(sent->load() > 10'000, 20000);
    QCOMPARE(w.window->RunningWorkerCount(), 1);

    // The bodies never end: the close returns only if it stopped the worker.
    QVERIFY(w.window->close());
    QCOMPARE(w.window->RunningWorkerCount(), 0);
    QCoreApplication::processEvents();  // the run's last word arrives after the close
    QVERIFY(!w.window->listMenus().Running());
    w.window.reset();
    QVERIFY(NamesIn(folder.path()).empty());
    QVERIFY(w.dialogs->messages.empty());
    QCOMPARE(w.dialogs->progressOpen, 0);
  }
};

RAZIRIZ_APP_TEST_MAIN(SaveAllThreadTest)
#include "save_all_thread_test.moc"
