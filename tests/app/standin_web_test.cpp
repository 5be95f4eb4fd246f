// The window against the stand-in web served by nginx (tests/e2e/standin_web.sh
// starts it and names its routes in RAZIRIZ_STANDIN_CONNECT_TO, rules separated
// by spaces): the real addresses of the feed, the counter and a site, routed
// with --connect-to's rules. Skipped when the stand-in web is not up.

#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>

#include <sstream>

#include "tests/app/app_test_support.h"

using raziriz::app::MainWindow;

class StandinWebTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    const QByteArray rules = qgetenv("RAZIRIZ_STANDIN_CONNECT_TO");
    if (rules.isEmpty()) QSKIP("no stand-in web (run through tests/e2e/standin_web.sh)");
    std::vector<std::string> list;
    std::istringstream words(rules.toStdString());
    for (std::string rule; words >> rule;) list.push_back(rule);
    raziriz::SetConnectToRules(list);
  }

  // The home feed, the counter, a site's button and a click on a row, all at the
  // sites' own addresses.
  void homeFeedSiteAndPreview() {
    auto calls = std::make_shared<raziriz::testing::DesktopCalls>();
    MainWindow window({}, std::make_unique<raziriz::testing::FakeDesktopServices>(calls));
    QSignalSpy created(&window, &MainWindow::createdHandled);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 20000);

    raziriz::app::QtPosterList& main = window.mainList();
    QCOMPARE(main.view()->rowCount(), 3);
    QCOMPARE(main.view()->item(0, 1)->text(), QStringLiteral("春天故事"));
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("透明标签_最新版本"))->text(), QStringLiteral("1.0"));

    // The feed's first poster comes through a redirect.
    auto clickRow = [](raziriz::app::QtPosterList& list, int row) {
      QTableWidget* view = list.view();
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
    };
    clickRow(main, 0);
    QVERIFY(window.pictureBox().HasPicture());

    // Tencent Video (the first page), fetched on its worker thread over HTTPS.
    raziriz::app::QtPosterList& qq = window.siteList(0);
    window.findChild<QWidget*>(QStringLiteral("按钮_腾讯幻灯"))->setFocus();
    QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("按钮_腾讯幻灯")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(qq.view()->rowCount() == 5, 20000);
    clickRow(qq, 0);
    QVERIFY(window.pictureBox().HasPicture());
    QCOMPARE(calls->copied.back(), qq.view()->item(0, 3)->text().toStdString());
  }
};

RAZIRIZ_APP_TEST_MAIN(StandinWebTest)
#include "standin_web_test.moc"
