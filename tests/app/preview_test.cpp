// The preview box's decoders and the click on a poster row: fetch, preview,
// copy the address.

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QSignalSpy>

#include <atomic>
#include <fstream>
#include <functional>

#include "app/image_decode.h"
#include "tests/app/app_test_support.h"
#include "tests/app/picture_fixtures.h"

using raziriz::app::DecodeImage;
using raziriz::app::MainWindow;
using raziriz::app::PreviewImage;
using raziriz::testing::BlackPng;
using raziriz::testing::Encode;
using raziriz::testing::EncodeWebp;
using raziriz::testing::EmptyProgressiveJpeg;
using raziriz::testing::LoopbackServer;
using raziriz::testing::PngWithTextBombs;
using raziriz::testing::PutBigEndian;
using raziriz::testing::SeenRequest;
using raziriz::testing::TwoColours;

namespace {

// A progressive JPEG, as browsers show it scan by scan.
QByteArray EncodeProgressive(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "JPG");
  writer.setQuality(90);
  writer.setProgressiveScanWrite(true);
  writer.write(image);
  return bytes;
}

// A real JPEG whose frame header claims 65535 x 65535 pixels.
QByteArray JpegBomb() {
  QByteArray bytes = Encode(TwoColours(16, 16), "JPG");
  const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
  if (frame < 0) return {};
  PutBigEndian(bytes, frame + 5, 0xFFFF, 2);
  PutBigEndian(bytes, frame + 7, 0xFFFF, 2);
  return bytes;
}

std::string_view View(const QByteArray& bytes) {
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// The process's resident memory or its peak (VmRSS, VmHWM) in MiB.
double ProcessMemoryMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
  }
  return 0;
}

// The most memory `work` added to the process at any moment, in MiB; -1 where
// the peak cannot be reset (Linux resets it through clear_refs).
double AddedPeakMiB(const std::function<void()>& work) {
  std::ofstream clear("/proc/self/clear_refs");
  if (!(clear << "5" << std::flush)) return -1;
  const double before = ProcessMemoryMiB("VmRSS");
  work();
  return ProcessMemoryMiB("VmHWM") - before;
}

bool IsRed(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60; }
bool IsBlue(QRgb pixel) { return qBlue(pixel) > 200 && qRed(pixel) < 60 && qGreen(pixel) < 60; }

}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void decodes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");  // empty: does not decode
    QTest::addColumn<bool>("grey");
    const QImage picture = TwoColours(64, 32);
    QTest::newRow("jpeg") << Encode(picture, "JPG") << QSize(64, 32) << false;
    QTest::newRow("jpeg grey") << Encode(picture.convertToFormat(QImage::Format_Grayscale8), "JPG") << QSize(64, 32) << true;
    QTest::newRow("png") << Encode(picture, "PNG") << QSize(64, 32) << false;
    QTest::newRow("png with alpha") << Encode(TwoColours(64, 32, QImage::Format_ARGB32), "PNG") << QSize(64, 32) << false;
    QTest::newRow("png palette") << Encode(picture.convertToFormat(QImage::Format_Indexed8), "PNG") << QSize(64, 32) << false;
    QTest::newRow("png 16-bit") << Encode(picture.convertToFormat(QImage::Format_RGBA64), "PNG") << QSize(64, 32) << false;
    QTest::newRow("webp") << EncodeWebp(picture) << QSize(64, 32) << false;
    QTest::newRow("jpeg progressive") << EncodeProgressive(picture) << QSize(64, 32) << false;

    const QByteArray jpeg = Encode(TwoColours(200, 100), "JPG");
    const QByteArray png = Encode(TwoColours(200, 100), "PNG");
    QTest::newRow("empty") << QByteArray() << QSize() << false;
    QTest::newRow("html page") << QByteArray("<html><body>404</body></html>") << QSize() << false;
    QTest::newRow("jpeg truncated") << jpeg.left(jpeg.size() / 2) << QSize() << false;
    QTest::newRow("jpeg header only") << jpeg.left(20) << QSize() << false;
    QTest::newRow("png truncated") << png.left(png.size() / 2) << QSize() << false;
    QTest::newRow("png signature only") << png.left(8) << QSize() << false;
    QTest::newRow("webp truncated") << EncodeWebp(picture).left(40) << QSize() << false;
    // Over 50 megapixels: refused before the 200 MB of pixels are allocated.
    QTest::newRow("png bomb") << BlackPng(7072, 7072) << QSize() << false;
    QTest::newRow("png, one bit grey") << BlackPng(64, 32) << QSize(64, 32) << true;
    QTest::newRow("jpeg bomb") << JpegBomb() << QSize() << false;
  }
  void decodes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(bool, grey);
    const QImage image = DecodeImage(View(bytes));
    if (size.isEmpty()) {
      QVERIFY(image.isNull());
      return;
    }
    QCOMPARE(image.size(), size);
    if (grey) {
      QVERIFY(qGray(image.pixel(2, 2)) >= qGray(image.pixel(size.width() - 3, size.height() - 3)));
      return;
    }
    QVERIFY(IsRed(image.pixel(2, 2)));
    QVERIFY(IsBlue(image.pixel(size.width() - 3, size.height() - 3)));
  }

  // A JPEG whose data stops at an end marker shows the part that came and grey
  // below it; one whose bytes just run out does not decode ("jpeg truncated").
  void jpegCutAtEndMarker() {
    const QByteArray jpeg = Encode(TwoColours(200, 100), "JPG");
    const QImage image = DecodeImage(View(jpeg.left(jpeg.size() / 2) + QByteArray("\xFF\xD9", 2)));
    QCOMPARE(image.size(), QSize(200, 100));
    QVERIFY(IsRed(image.pixel(2, 2)));
    const QRgb missing = image.pixel(197, 97);
    QVERIFY(qRed(missing) == qGreen(missing) && qGreen(missing) == qBlue(missing));
  }

  // Hostile pictures end quickly and small: a JPEG of too many scans and one
  // whose buffers and pixels would pass the bound give a null image before
  // the work is done; a PNG's text chunks are skipped unread.
  void hostilePictures_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("fit");
    QTest::addColumn<QSize>("size");  // empty: a null image
    QTest::addColumn<double>("peakMiB");  // the most the decode may add
    QTest::newRow("1000 scans without data") << EmptyProgressiveJpeg(2000, 2000, 1, 1000) << QSize() << QSize() << 32.0;
    QTest::newRow("as many scans as allowed")
        << EmptyProgressiveJpeg(2000, 2000, 1, raziriz::app::kMaxJpegScans) << QSize() << QSize(2000, 2000) << 32.0;
    // 294 MB of buffers for three components: refused whatever the pixels.
    const QByteArray noData = EmptyProgressiveJpeg(7000, 7000, 3, 1);
    QTest::newRow("7000 x 7000 without data") << noData << QSize() << QSize() << 16.0;
    QTest::newRow("7000 x 7000 without data, fitted") << noData << QSize(645, 220) << QSize() << 16.0;
    // 98 MB of buffers for one: within the bound beside an eighth of the
    // pixels, past it beside all 196 MB of them.
    const QByteArray grey = EmptyProgressiveJpeg(7000, 7000, 1, 1);
    QTest::newRow("grey 7000 x 7000, fitted") << grey << QSize(645, 220) << QSize(875, 875) << 128.0;
    QTest::newRow("grey 7000 x 7000") << grey << QSize() << QSize() << 16.0;
    // 188 KB whose text would inflate to 196 MB.
    QTest::newRow("png with text bombs") << PngWithTextBombs(25, 7'900'000) << QSize() << QSize(64, 32) << 16.0;
  }
  void hostilePictures() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, fit);
    QFETCH(QSize, size);
    QFETCH(double, peakMiB);
    QImage image;
    const double added = AddedPeakMiB([&] { image = DecodeImage(View(bytes), fit); });
    QCOMPARE(image.isNull(), size.isEmpty());
    if (!size.isEmpty()) QCOMPARE(image.size(), size);
    if (added < 0) QSKIP("the peak memory of the process cannot be reset here");
    QVERIFY2(added <= peakMiB, qPrintable(QString("added %1 MiB").arg(added)));
  }

  // Fitted into the box keeping the aspect ratio, up or down.
  void fits_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("wide, larger") << QSize(1920, 1080) << QSize(391, 220);
    QTest::newRow("wider than the box") << QSize(1290, 220) << QSize(645, 110);
    QTest::newRow("tall") << QSize(100, 400) << QSize(55, 220);
    QTest::newRow("small") << QSize(320, 160) << QSize(440, 220);
  }
  void fits() {
    QFETCH(QSize, picture);
    QFETCH(QSize, shown);
    for (const char* format : {"JPG", "PNG"}) {
      const QImage image = PreviewImage(View(Encode(TwoColours(picture.width(), picture.height()), format)),
                                        QSize(645, 220));
      QCOMPARE(image.size(), shown);
      QVERIFY(IsRed(image.pixel(1, shown.height() / 2)));
      QVERIFY(IsBlue(image.pixel(shown.width() - 2, shown.height() / 2)));
    }
  }

  // A click on a row fetches its address, shows the picture and copies the
  // address; every click fetches again; what does not decode clears the box.
  void previewAndCopy() {
    const QByteArray jpeg = Encode(TwoColours(640, 320), "JPG");
    const QByteArray png = Encode(TwoColours(100, 400), "PNG");
    LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> seen;
    server.Handle("/.*", [&](const SeenRequest& request) {
      {
        std::lock_guard lock(mutex);
        seen.push_back(request.method + " " + request.path);
      }
      if (request.path == "/a.jpg") return raziriz::testing::ClosingReply(jpeg.toStdString(), "image/jpeg");
      if (request.path == "/b.png") return raziriz::testing::ClosingReply(png.toStdString(), "image/png");
      return raziriz::testing::ClosingReply("<html>not a picture</html>");
    });
    auto seenRequests = [&] {
      std::lock_guard lock(mutex);
      return seen;
    };

    auto calls = std::make_shared<raziriz::testing::DesktopCalls>();
    MainWindow window(raziriz::testing::AddressesOn(raziriz::testing::kClosedBase),
                      std::make_unique<raziriz::testing::FakeDesktopServices>(calls));
    QSignalSpy created(&window, &MainWindow::createdHandled);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 10000);

    const std::string base = server.BaseUrl();
    raziriz::app::QtPosterList& site = window.siteList(0);  // the page shown first
    const std::vector<std::string> addresses{base + "/a.jpg", base + "/b.png", base + "/page.html"};
    for (const std::string& address : addresses) {
      const int row = site.AppendRow();
      site.SetCell(row, 0, std::to_string(row + 1));
      site.SetCell(row, 2, base + "/decoy.png");  // the title column is never read
      site.SetCell(row, 3, address);
    }
    auto clickRow = [](raziriz::app::QtPosterList& list, int row) {
      QTableWidget* view = list.view();
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
    };
    raziriz::app::PictureBox& box = window.pictureBox();

    clickRow(site, 0);
    QVERIFY(box.HasPicture());
    QCOMPARE(box.pixmap().size(), QSize(440, 220));
    QCOMPARE(box.bytes(), jpeg.toStdString());
    QCOMPARE(calls->copied.back(), addresses[0]);

    clickRow(site, 1);
    QCOMPARE(box.pixmap().size(), QSize(55, 220));
    clickRow(site, 1);  // fetched again
    QCOMPARE(seenRequests(), (std::vector<std::string>{"GET /a.jpg", "GET /b.png", "GET /b.png"}));

    clickRow(site, 2);  // not a picture: cleared, address still copied
    QVERIFY(!box.HasPicture());
    QCOMPARE(calls->copied.back(), addresses[2]);

    // The main list keeps its address in column 2.
    raziriz::app::QtPosterList& main = window.mainList();
    const int row = main.AppendRow();
    main.SetCell(row, 1, "a");
    main.SetCell(row, 2, base + "/a.jpg");
    clickRow(main, 0);
    QVERIFY(box.HasPicture());
    QCOMPARE(calls->copied.back(), base + "/a.jpg");

    // No row selected: an empty address, a cleared box, an empty clipboard.
    window.siteList(1).Clear();
    window.findChild<QTabWidget*>(QStringLiteral("高级选择夹1"))->setCurrentIndex(1);
    QTest::mouseClick(window.siteList(1).view()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(!box.HasPicture());
    QCOMPARE(calls->copied.back(), std::string());
    QCOMPARE(calls->copied.size(), std::size_t{6});
  }

  // A poster address with Chinese text and a space goes out as a browser sends
  // it (UTF-8, percent-encoded) and shows; the clipboard keeps the row's text.
  void addressSentAsBrowserSends() {
    const QByteArray jpeg = Encode(TwoColours(640, 320), "JPG");
    LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> targets;
    server.Handle("/.*", [&](const SeenRequest& request) {
      std::lock_guard lock(mutex);
      targets.push_back(request.target);
      return raziriz::testing::ClosingReply(jpeg.toStdString(), "image/jpeg");
    });
    auto calls = std::make_shared<raziriz::testing::DesktopCalls>();
    MainWindow window(raziriz::testing::AddressesOn(raziriz::testing::kClosedBase),
                      std::make_unique<raziriz::testing::FakeDesktopServices>(calls));
    QSignalSpy created(&window, &MainWindow::createdHandled);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 10000);

    raziriz::app::QtPosterList& site = window.siteList(0);
    const std::string address = raziriz::GbkFromUtf8(server.BaseUrl() + "/p/海报 1.jpg");
    site.SetCell(site.AppendRow(), 3, address);
    QTableWidget* view = site.view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    QVERIFY(window.pictureBox().HasPicture());
    {
      std::lock_guard lock(mutex);
      QCOMPARE(targets, (std::vector<std::string>{"/p/%E6%B5%B7%E6%8A%A5%201.jpg"}));
    }
    QCOMPARE(calls->copied.back(), address);
  }

  // A double click is one click: one fetch, one copy.
  void doubleClickFetchesOnce() {
    const QByteArray jpeg = Encode(TwoColours(640, 320), "JPG");
    LoopbackServer server;
    std::atomic<int> fetches{0};
    server.Handle("/a.jpg", [&](const SeenRequest&) {
      ++fetches;
      return raziriz::testing::ClosingReply(jpeg.toStdString(), "image/jpeg");
    });
    auto calls = std::make_shared<raziriz::testing::DesktopCalls>();
    MainWindow window(raziriz::testing::AddressesOn(raziriz::testing::kClosedBase),
                      std::make_unique<raziriz::testing::FakeDesktopServices>(calls));
    QSignalSpy created(&window, &MainWindow::createdHandled);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 10000);

    raziriz::app::QtPosterList& site = window.siteList(0);
    const int row = site.AppendRow();
    site.SetCell(row, 3, server.BaseUrl() + "/a.jpg");
    QTableWidget* view = site.view();
    const QPoint onRow = view->visualRect(view->model()->index(row, 0)).center();
    // Through the platform's window, as a mouse sends it: press, release,
    // press (the double click), release.
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, view->viewport()->mapTo(&window, onRow));
    QVERIFY(window.pictureBox().HasPicture());
    QCOMPARE(fetches.load(), 1);
    QCOMPARE(calls->copied.size(), std::size_t{1});

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onRow);  // a later click is a click again
    QCOMPARE(fetches.load(), 2);
    QCOMPARE(calls->copied.size(), std::size_t{2});
  }

  // Hostile pictures behind rows of a list: every click ends, clears the box
  // or shows the picture, copies its address, and the next click works.
  void hostilePicturesKeepWindowUsable() {
    const QByteArray jpeg = Encode(TwoColours(640, 320), "JPG");
    LoopbackServer server;
    server.Serve("/scans.jpg", raziriz::testing::ClosingReply(EmptyProgressiveJpeg(2000, 2000, 1, 1000).toStdString(), "image/jpeg"));
    server.Serve("/nodata.jpg", raziriz::testing::ClosingReply(EmptyProgressiveJpeg(7000, 7000, 3, 1).toStdString(), "image/jpeg"));
    server.Serve("/text.png", raziriz::testing::ClosingReply(PngWithTextBombs(25, 7'900'000).toStdString(), "image/png"));
    server.Serve("/a.jpg", raziriz::testing::ClosingReply(jpeg.toStdString(), "image/jpeg"));
    auto calls = std::make_shared<raziriz::testing::DesktopCalls>();
    MainWindow window(raziriz::testing::AddressesOn(raziriz::testing::kClosedBase),
                      std::make_unique<raziriz::testing::FakeDesktopServices>(calls));
    QSignalSpy created(&window, &MainWindow::createdHandled);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 10000);

    struct Row {
      const char* path;
      bool shown;
    };
    const Row rows[] = {{"/scans.jpg", false}, {"/nodata.jpg", false}, {"/text.png", true}, {"/a.jpg", true}};
    raziriz::app::QtPosterList& site = window.siteList(0);
    for (const Row& entry : rows) site.SetCell(site.AppendRow(), 3, server.BaseUrl() + entry.path);
    QTableWidget* view = site.view();
    for (int row = 0; row < static_cast<int>(std::size(rows)); ++row) {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
      QCOMPARE(window.pictureBox().HasPicture(), rows[row].shown);
      QCOMPARE(calls->copied.back(), server.BaseUrl() + rows[row].path);
    }
    QCOMPARE(window.pictureBox().pixmap().size(), QSize(440, 220));
    QVERIFY(window.isVisible());
  }

  // The real clipboard receives the GBK text as Unicode.
  void clipboardText() {
    raziriz::app::QtDesktopServices services;
    services.SetClipboardText(raziriz::GbkFromUtf8("https://img.example/海报.jpg"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("https://img.example/海报.jpg"));
    services.SetClipboardText("");
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
  }
};

RAZIRIZ_APP_TEST_MAIN(PreviewTest)
#include "preview_test.moc"
