// A click on a row whose picture comes from each case of the hostile server:
// the click ends within the fetch's time-out, the box shows no picture and says
// why, the address is copied, and a good picture clicked next shows again.

#include <chrono>

#include "tests/app/app_test_support.h"
#include "tests/app/picture_fixtures.h"
#include "tests/support/fault_server.h"

using raziriz::app::MainWindow;
using raziriz::testing::FaultCase;
using raziriz::testing::FaultServer;

// Lets FaultCase values travel through addColumn, newRow and QFETCH in the data-driven rows below.
Q_DECLARE_METATYPE(FaultCase)

namespace {

// The unreachable note ends in "：" because the client's failure text follows it, so rows using it
// are matched only as a prefix with more text after.
const QString kUnreachable = QStringLiteral("无法获取图片 127.0.0.1：");
const QString kNoData = QStringLiteral("没有收到图片数据（回应为空，或超过 64 MiB 上限）");
const QString kNotShown = QStringLiteral("已获取图片，但无法显示（不是 JPEG、PNG 或 WebP，或已损坏）");
const QString kTooLarge = QStringLiteral("图片太大，无法预览（60000×60000 像素）");

// The preview's fetch waits this long for a stalled answer (the client's default).
constexpr auto kPreviewStall = std::chrono::seconds(15);

}  // namespace

// Keeps one window built on the closed base, a loopback server with one good JPEG, and a record of
// what the window copied; each row then previews the good picture, the faulty one and the good one
// again.
class FaultPreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The good picture is a 640×320 JPEG sent with a closing reply, so the loopback server's
    // shutdown does not wait out a kept-alive connection.
    server_.Serve("/good.jpg", raziriz::testing::ClosingReply(
                                   raziriz::testing::Encode(raziriz::testing::TwoColours(640, 320), "JPG").toStdString(),
                                   "image/jpeg"));
  }

  void everyCase_data() {
    QTest::addColumn<FaultCase>("fault");
    QTest::addColumn<QString>("note");  // the whole note, or its start when it ends in "："
    QTest::addColumn<QString>("reason");  // a part of what follows the "：", or empty
    struct Case {
      FaultCase fault;
      QString note;
      QString reason;
    };
    const Case cases[] = {
        {FaultCase::NeverAnswers, kUnreachable, QStringLiteral("timed out")},
        {FaultCase::StallMidBody, kUnreachable, QStringLiteral("timed out")},
        {FaultCase::CloseMidBody, kUnreachable, QStringLiteral("transfer closed")},
        {FaultCase::MalformedChunk, kUnreachable, QStringLiteral("chunked")},
        {FaultCase::CorruptGzip, kUnreachable, QStringLiteral("unencoding")},
        {FaultCase::GzipBomb, kNoData, {}},
        {FaultCase::HugeContentLength, kUnreachable, {}},
        {FaultCase::ManyHeaderLines, kUnreachable, {}},
        {FaultCase::HugeHeaderLine, kUnreachable, {}},
        {FaultCase::RedirectLoop, kUnreachable, QStringLiteral("HTTP 302")},
        {FaultCase::RedirectToFile, kUnreachable, QStringLiteral("file")},
        {FaultCase::RedirectToFtp, kUnreachable, QStringLiteral("ftp")},
        {FaultCase::HugeBody, kNoData, {}},
        {FaultCase::StartMarkerFlood, kNotShown, {}},
        {FaultCase::RandomBytes, kNotShown, {}},
        {FaultCase::Gb2312PageHoldsUtf8, kNotShown, {}},
        {FaultCase::Utf8PageHoldsGbk, kNotShown, {}},
        {FaultCase::Utf8PageHoldsRandom, kNotShown, {}},
        {FaultCase::Gb2312PageHoldsRandom, kNotShown, {}},
        {FaultCase::HugePng, kTooLarge, {}},
        {FaultCase::HugeJpeg, kTooLarge, {}},
    };
    // Ties the table to the full list of fault cases: a case added to AllFaultCases without a row
    // here fails this comparison.
    QCOMPARE(std::size(cases), raziriz::testing::AllFaultCases().size());
    for (const Case& c : cases) {
      // Each row is named after its fault case, so a failing row says which case broke.
      QTest::newRow(std::string(raziriz::testing::FaultCaseName(c.fault)).c_str()) << c.fault << c.note << c.reason;
    }
  }

  void everyCase() {
    QFETCH(FaultCase, fault);
    QFETCH(QString, note);
    QFETCH(QString, reason);
    // A fresh fault server per row, so its trap count at the end covers this row's fetches only.
    const FaultServer faults(fault);
    raziriz::app::QtPosterList& list = window_.siteList(0);
    list.Clear();
    const std::string good = server_.BaseUrl() + "/good.jpg";
    const std::string bad = faults.BaseUrl() + "/poster.jpg";
    // Row 0 holds the good address and row 1 the faulty one, both in column 3, the column that
    // Preview passes to PreviewAndCopy.
    for (const std::string& address : {good, bad}) list.SetCell(list.AppendRow(), 3, address);
    raziriz::app::PictureBox& box = window_.pictureBox();

    // The good picture goes in first, so the later HasPicture check shows that the failed fetch
    // cleared the box rather than never filling it.
    Preview(0);
    QVERIFY(box.HasPicture());

    const auto start = std::chrono::steady_clock::now();
    Preview(1);
    const auto took = std::chrono::steady_clock::now() - start;
    const bool stalls = fault == FaultCase::NeverAnswers || fault == FaultCase::StallMidBody;
    // Stalling cases must end within the 15 s stall plus 4 s, under 19 s in all; every other case
    // gets 60 s. A failure prints the elapsed milliseconds.
    QVERIFY2(took < (stalls ? kPreviewStall + std::chrono::seconds(4) : std::chrono::seconds(60)),
             qPrintable(QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())));
    QVERIFY(!box.HasPicture());
    QCOMPARE(box.OverlayText(), QString());
    const QString shown = box.Note();
    if (note.endsWith(QStringLiteral("："))) {
      // For example, NeverAnswers must show the unreachable prefix followed by text that contains
      // "timed out".
      QVERIFY2(shown.startsWith(note) && shown.size() > note.size(), qPrintable(shown));
    } else {
      QCOMPARE(shown, note);
    }
    if (!reason.isEmpty()) QVERIFY2(shown.contains(reason), qPrintable(shown));
    // The faulty address is still copied to the clipboard even though its picture failed.
    QCOMPARE(calls_->copied.back(), bad);
    QCOMPARE(faults.TrapConnections(), 0);

    // The window answers the next click as ever.
    Preview(0);
    QVERIFY(box.HasPicture());
    QCOMPARE(box.Note(), QString());
  }

  // A click without a row clears the box and has nothing to say.
  void noRowSaysNothing() {
    window_.siteList(1).Clear();
    // Site list 1 was just emptied, so no row is selected when the preview runs.
    window_.PreviewAndCopy(window_.siteList(1), 3);
    QVERIFY(!window_.pictureBox().HasPicture());
    QCOMPARE(window_.pictureBox().Note(), QString());
  }

 private:
  // Selects the row in site list 0 and previews column 3, as a click on that row would.
  void Preview(int row) {
    window_.siteList(0).SelectRow(row);
    window_.PreviewAndCopy(window_.siteList(0), 3);
  }

  raziriz::testing::LoopbackServer server_;
  std::shared_ptr<raziriz::testing::DesktopCalls> calls_ = std::make_shared<raziriz::testing::DesktopCalls>();
  // The fake services record into calls_, which everyCase reads to check the copied address.
  MainWindow window_{raziriz::testing::AddressesOn(raziriz::testing::kClosedBase),
                     std::make_unique<raziriz::testing::FakeDesktopServices>(calls_)};
};

RAZIRIZ_APP_TEST_MAIN(FaultPreviewTest)
#include "fault_preview_test.moc"
