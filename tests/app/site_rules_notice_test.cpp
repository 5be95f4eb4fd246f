// The user's site rules file at the window's start: a broken file is shown in a
// message box and the window runs on the built-in table; a good one is used.

#include <QMessageBox>
#include <QTemporaryDir>

#include <fstream>
#include <string>

#include "app/site_rules_notice.h"
#include "sources/site_rules.h"
#include "sources/site_rules_json.h"
#include "tests/app/app_test_support.h"
#include "tests/sources/source_test_support.h"

using raziriz::app::MainWindow;

namespace {

// Returns the position of the source whose cliName is "pptv" in AllSources. When none matches it
// returns 0, so the tests would then run the first source instead of failing here.
std::size_t PptvIndex() {
  const auto sources = raziriz::AllSources();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].cliName == "pptv") return i;
  }
  return 0;
}

}  // namespace

class SiteRulesNoticeTest : public QObject {
  Q_OBJECT

 private:
  // A temporary folder serves as the XDG config home for every test in this class; rulesPath_ is
  // the sites.json inside its raziriz-posters folder.
  QTemporaryDir config_;
  std::string rulesPath_;

  void WriteRules(const std::string& text) {
    // The ofstream is a temporary, so it is closed and flushed at the end of this statement,
    // before the window reads the file. trunc replaces whatever the previous test wrote.
    std::ofstream(rulesPath_, std::ios::binary | std::ios::trunc) << text;
  }

 private slots:
  void initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    QVERIFY(QDir(config_.path()).mkpath(QStringLiteral("raziriz-posters")));
    rulesPath_ = config_.path().toStdString() + "/raziriz-posters/sites.json";
  }

  // Puts the built-in table back after each test, so rules loaded by one test do not carry into
  // the next.
  void cleanup() { raziriz::UseSites(raziriz::BuiltInSites()); }

  void brokenFileIsShownAndTheBuiltInTableRuns() {
    WriteRules("{\n  \"pptv\": {\n    \"origin\": \"https://www.pptv.com\",\n");
    raziriz::testing::FakeSite site(raziriz::testing::FixturePages("pptv"));
    MainWindow window(raziriz::testing::AddressesOn(site.BaseUrl()));
    window.show();

    raziriz::app::UseUserSiteRulesOrSaySo(window);

    auto* box = window.findChild<QMessageBox*>(QStringLiteral("siteRulesMessage"));
    QVERIFY(box != nullptr);
    QVERIFY(box->isVisible());
    const std::string text = raziriz::testing::Utf8(box->text());
    QVERIFY2(text.starts_with(rulesPath_ + ": line 4, column 1: not valid JSON: "), text.c_str());
    box->close();

    window.RunSource(PptvIndex());
    QCOMPARE(window.siteList(PptvIndex()).RowCount(), 3);
    QCOMPARE(window.siteList(PptvIndex()).CellText(0, 1), raziriz::Text("pptv"));
  }

  void goodFileIsUsedWithoutAMessage() {
    raziriz::SiteTable table = raziriz::BuiltInSites();
    for (raziriz::SiteRules& rules : table) {
      // Only pptv's platform changes, so column 1 of its rows tells which table ran: "pptv-rules"
      // comes from the file and "pptv" from the built-in table.
      if (rules.name == "pptv") rules.platform = "pptv-rules";
    }
    WriteRules(raziriz::SiteRulesJson(table));
    raziriz::testing::FakeSite site(raziriz::testing::FixturePages("pptv"));
    MainWindow window(raziriz::testing::AddressesOn(site.BaseUrl()));
    window.show();

    raziriz::app::UseUserSiteRulesOrSaySo(window);

    QVERIFY(window.findChild<QMessageBox*>() == nullptr);
    window.RunSource(PptvIndex());
    QCOMPARE(window.siteList(PptvIndex()).RowCount(), 3);
    QCOMPARE(window.siteList(PptvIndex()).CellText(0, 1), raziriz::Text("pptv-rules"));
  }
};

RAZIRIZ_APP_TEST_MAIN(SiteRulesNoticeTest)
#include "site_rules_notice_test.moc"
