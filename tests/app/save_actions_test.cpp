// Taking the previewed picture itself: saved as fetched or as PNG, copied as
// an image, opened in the browser; its size overlay; the lists' address copy.

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>

#include "app/image_decode.h"
#include "tests/app/app_test_support.h"
#include "tests/app/fake_dialogs.h"
#include "tests/app/picture_fixtures.h"
#include "tests/save/save_test_support.h"

using raziriz::app::DecodeImage;
using raziriz::app::MainWindow;
using raziriz::app::MessageKind;
using raziriz::testing::DialogCalls;
using raziriz::testing::LoopbackServer;
using raziriz::testing::ReadFile;
using raziriz::testing::TempFolder;

namespace {

std::string Bytes(const QByteArray& bytes) { return bytes.toStdString(); }

// The pictures the tests fetch, in each format, on a loopback server: a WebP
// also under a ".jpg" address, whose name must follow the bytes.
struct Pictures {
  std::string jpeg = Bytes(raziriz::testing::Encode(raziriz::testing::TwoColours(640, 320), "JPG"));
  std::string png = Bytes(raziriz::testing::Encode(raziriz::testing::TwoColours(100, 400), "PNG"));
  std::string webp = Bytes(raziriz::testing::EncodeWebp(raziriz::testing::TwoColours(300, 150)));
  LoopbackServer server;

  Pictures() {
    server.Serve("/a.jpg", raziriz::testing::ClosingReply(jpeg, "image/jpeg"));
    server.Serve("/b.png", raziriz::testing::ClosingReply(png, "image/png"));
    server.Serve("/c.webp", raziriz::testing::ClosingReply(webp, "image/webp"));
    server.Serve("/d.jpg", raziriz::testing::ClosingReply(webp, "image/jpeg"));
    server.Serve("/page.html", raziriz::testing::ClosingReply("<html>not a picture</html>"));
  }
  [[nodiscard]] std::string Url(const std::string& path) const { return server.BaseUrl() + path; }
};

// A window (never shown) with recording clipboard, browser and dialogs.
struct Window {
  std::shared_ptr<raziriz::testing::DesktopCalls> desktop = std::make_shared<raziriz::testing::DesktopCalls>();
  std::shared_ptr<DialogCalls> dialogs = std::make_shared<DialogCalls>();
  MainWindow window{raziriz::testing::AddressesOn(raziriz::testing::kClosedBase),
                    std::make_unique<raziriz::testing::FakeDesktopServices>(desktop),
                    std::make_unique<raziriz::testing::FakeDialogs>(dialogs)};

  // Puts one row into site list 0 and previews it as a click does.
  void Preview(const std::string& address, const std::string& title = "海报") {
    raziriz::app::QtPosterList& list = window.siteList(0);
    list.Clear();
    const int row = list.AppendRow();
    list.SetCell(row, 0, "7");
    list.SetCell(row, 1, "qq");
    list.SetCell(row, 2, raziriz::GbkFromUtf8(title));
    list.SetCell(row, 3, address);
    list.SelectRow(row);
    window.PreviewAndCopy(list, 3);
  }
};

}  // namespace

class SaveActionsTest : public QObject {
  Q_OBJECT

 private slots:
  // "保存图片…" writes the fetched bytes unchanged, under a proposed name whose
  // extension is the bytes' format, and the next dialog opens where the last
  // one saved.
  void savePictureKeepsBytes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("JPEG") << "/a.jpg" << "qq-7-海报_第1集.jpg";
    QTest::newRow("PNG") << "/b.png" << "qq-7-海报_第1集.png";
    QTest::newRow("WebP") << "/c.webp" << "qq-7-海报_第1集.webp";
    QTest::newRow("WebP at a .jpg address") << "/d.jpg" << "qq-7-海报_第1集.webp";
  }
  void savePictureKeepsBytes() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    Pictures pictures;
    Window w;
    TempFolder folder;
    w.dialogs->saveFolder = folder.path();
    w.Preview(pictures.Url(path.toStdString()), "海报/第1集");
    QVERIFY(w.window.pictureBox().HasPicture());

    w.window.previewMenu().saveAction().trigger();
    QCOMPARE(w.dialogs->proposed.size(), std::size_t{1});
    QCOMPARE(w.dialogs->proposed[0].filename().string(), name.toStdString());
    const std::filesystem::path saved = folder.path() / name.toStdString();
    QCOMPARE(ReadFile(saved), w.window.pictureBox().bytes());
    QCOMPARE(raziriz::testing::NamesIn(folder.path()), std::set<std::string>{name.toStdString()});
    QVERIFY(w.dialogs->messages.empty());

    // Remembered for the run: the next dialog opens in that folder.
    w.dialogs->answerSave = [](const std::filesystem::path&) { return std::filesystem::path(); };
    w.window.previewMenu().saveAction().trigger();
    QCOMPARE(w.dialogs->proposed[1].parent_path(), folder.path());
  }

  // "另存为 PNG…" re-encodes: a WebP comes out as a PNG of the same pixels.
  void savePngFromWebp() {
    Pictures pictures;
    Window w;
    TempFolder folder;
    w.dialogs->saveFolder = folder.path();
    w.Preview(pictures.Url("/c.webp"));
    w.window.previewMenu().savePngAction().trigger();

    QCOMPARE(w.dialogs->proposed.at(0).filename().string(), std::string("qq-7-海报.png"));
    QVERIFY(w.dialogs->lastFilter.startsWith(QStringLiteral("PNG")));
    const std::string png = ReadFile(folder.path() / "qq-7-海报.png");
    QVERIFY(png.starts_with("\x89PNG\r\n\x1A\n"));
    const QImage fromPng = DecodeImage(png).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(fromPng.size(), QSize(300, 150));
    QCOMPARE(fromPng, DecodeImage(pictures.webp).convertToFormat(QImage::Format_ARGB32));
  }

  // An existing file is replaced only when the user agrees; a failed write is
  // shown with its reason and leaves nothing; a cancelled dialog saves nothing.
  void saveAsksAndReportsFailures() {
    Pictures pictures;
    Window w;
    TempFolder folder;
    w.Preview(pictures.Url("/a.jpg"));
    const std::filesystem::path target = folder.path() / "mine.jpg";
    raziriz::testing::WriteFile(target, "the user's own file");
    w.dialogs->answerSave = [&](const std::filesystem::path&) { return target; };

    w.dialogs->replaceAnswer = false;
    w.window.previewMenu().saveAction().trigger();
    QCOMPARE(w.dialogs->replaceAsked, std::vector<std::filesystem::path>{target});
    QCOMPARE(ReadFile(target), std::string("the user's own file"));

    w.dialogs->replaceAnswer = true;
    w.window.previewMenu().saveAction().trigger();
    QCOMPARE(ReadFile(target), pictures.jpeg);
    QCOMPARE(raziriz::testing::NamesIn(folder.path()), std::set<std::string>{"mine.jpg"});

    // A "folder" that is a file: the write fails, the reason is shown.
    const std::filesystem::path inFile = target / "x.jpg";
    w.dialogs->answerSave = [&](const std::filesystem::path&) { return inFile; };
    w.window.previewMenu().saveAction().trigger();
    QCOMPARE(w.dialogs->messages.size(), std::size_t{1});
    QCOMPARE(w.dialogs->messages[0].kind, MessageKind::Warning);
    QVERIFY2(w.dialogs->messages[0].text.contains(QStringLiteral("Not a directory")),
             qPrintable(w.dialogs->messages[0].text));
    QCOMPARE(raziriz::testing::NamesIn(folder.path()), std::set<std::string>{"mine.jpg"});

    w.dialogs->answerSave = [](const std::filesystem::path&) { return std::filesystem::path(); };
    w.window.previewMenu().saveAction().trigger();
    QCOMPARE(w.dialogs->messages.size(), std::size_t{1});
    QCOMPARE(raziriz::testing::NamesIn(folder.path()), std::set<std::string>{"mine.jpg"});
  }

  // "复制图片" puts the full-size picture on the clipboard; the click's address
  // copy is still made. The real clipboard takes the image.
  void copyPicture() {
    Pictures pictures;
    Window w;
    w.Preview(pictures.Url("/a.jpg"));
    QCOMPARE(w.desktop->copied.back(), pictures.Url("/a.jpg"));
    w.window.previewMenu().copyAction().trigger();
    QCOMPARE(w.desktop->copiedImages.size(), std::size_t{1});
    QCOMPARE(w.desktop->copiedImages[0].size(), QSize(640, 320));
    QCOMPARE(w.desktop->copiedImages[0], DecodeImage(pictures.jpeg));

    const QImage image = raziriz::testing::TwoColours(40, 20);
    raziriz::app::QtDesktopServices().SetClipboardImage(image);
    QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(image.format()), image);
  }

  // The menu's entries, their shortcuts, and which work while the box is empty;
  // only web addresses go to the browser.
  void menuEntries() {
    Pictures pictures;
    Window w;
    raziriz::app::PreviewMenu& menu = w.window.previewMenu();
    struct Entry {
      QAction* action;
      QString text;
      QKeySequence keys;
    };
    const std::vector<Entry> entries{
        {&menu.saveAction(), QStringLiteral("保存图片…"), QKeySequence(QStringLiteral("Ctrl+S"))},
        {&menu.savePngAction(), QStringLiteral("另存为 PNG…"), QKeySequence(QStringLiteral("Ctrl+Shift+S"))},
        {&menu.copyAction(), QStringLiteral("复制图片"), QKeySequence(QStringLiteral("Ctrl+Shift+C"))},
        {&menu.openAction(), QStringLiteral("在浏览器中打开"), QKeySequence(QStringLiteral("Ctrl+O"))},
    };
    for (const Entry& entry : entries) {
      QCOMPARE(entry.action->text(), entry.text);
      QCOMPARE(entry.action->shortcut(), entry.keys);
      QVERIFY(entry.action->isShortcutVisibleInContextMenu());
      QVERIFY(menu.menu().actions().contains(entry.action));
      QVERIFY(w.window.actions().contains(entry.action));  // shortcuts work without the menu
      QVERIFY(!entry.action->isEnabled());
    }
    QCOMPARE(w.window.pictureBox().contextMenuPolicy(), Qt::CustomContextMenu);

    w.Preview(pictures.Url("/b.png"));
    for (const Entry& entry : entries) QVERIFY(entry.action->isEnabled());
    menu.openAction().trigger();
    QCOMPARE(w.desktop->opened, std::vector<raziriz::Text>{pictures.Url("/b.png")});
    // The keys reach the entries from anywhere in the window.
    w.window.show();
    w.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.dialogs->answerSave = [](const std::filesystem::path&) { return std::filesystem::path(); };
    QTest::keyClick(&w.window, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(w.dialogs->proposed.size(), std::size_t{1});
    QTest::keyClick(w.window.mainList().view(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.desktop->copiedImages.size(), std::size_t{1});
    w.dialogs->proposed.clear();

    // Not a picture: nothing to save or copy, the address still opens.
    w.Preview(pictures.Url("/page.html"));
    QVERIFY(!menu.saveAction().isEnabled() && !menu.savePngAction().isEnabled() && !menu.copyAction().isEnabled());
    QVERIFY(menu.openAction().isEnabled());
    menu.saveAction().trigger();
    QVERIFY(w.dialogs->proposed.empty());

    // Not a web address: never handed to the browser.
    w.Preview("file:///etc/passwd");
    QVERIFY(!menu.openAction().isEnabled());
    menu.OpenInBrowser();
    QCOMPARE(w.desktop->opened.size(), std::size_t{1});
  }

  // The overlay's text: pixel size, format by the bytes, weight.
  void overlayText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<QString>("text");
    const QByteArray jpegMagic("\xFF\xD8\xFF\xE0", 4);
    QTest::newRow("bytes") << jpegMagic + QByteArray(996, 'x') << QSize(1920, 1080)
                           << QStringLiteral("1920×1080 · JPEG · 1000 B");
    QTest::newRow("kilobytes") << jpegMagic + QByteArray(245 * 1024 + 100, 'x') << QSize(1920, 1080)
                               << QStringLiteral("1920×1080 · JPEG · 245 KB");
    QTest::newRow("megabytes") << QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(1536 * 1024, 'x')
                               << QSize(4000, 3000) << QStringLiteral("4000×3000 · PNG · 1.5 MB");
    QTest::newRow("WebP") << QByteArray("RIFF\0\0\0\0WEBPVP8L", 16) << QSize(1, 1)
                          << QStringLiteral("1×1 · WebP · 16 B");
  }
  void overlayText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, pixels);
    QFETCH(QString, text);
    QCOMPARE(raziriz::app::PictureInfoText(bytes.toStdString(), pixels), text);
  }

  // The box shows the overlay for a picture, with its full size read from the
  // header (JPEG frames of any kind after other segments), and nothing when empty.
  void overlayOnTheBox() {
    using raziriz::app::DeclaredPictureSize;
    Pictures pictures;
    QCOMPARE(DeclaredPictureSize(pictures.jpeg), QSize(640, 320));
    QCOMPARE(DeclaredPictureSize(pictures.png), QSize(100, 400));
    QCOMPARE(DeclaredPictureSize(pictures.webp), QSize(300, 150));
    QCOMPARE(DeclaredPictureSize(Bytes(raziriz::testing::EmptyProgressiveJpeg(2000, 1000, 3, 1))), QSize(2000, 1000));
    QCOMPARE(DeclaredPictureSize(pictures.jpeg.substr(0, 20)), QSize());
    QCOMPARE(DeclaredPictureSize("GIF89a"), QSize());

    Window w;
    raziriz::app::PictureBox& box = w.window.pictureBox();
    QCOMPARE(box.OverlayText(), QString());
    w.Preview(pictures.Url("/a.jpg"));
    QCOMPARE(box.OverlayText(), QStringLiteral("640×320 · JPEG · %1 KB").arg((pictures.jpeg.size() + 512) / 1024));
    auto* overlay = box.findChild<QLabel*>(QStringLiteral("预览信息"));
    QVERIFY(overlay != nullptr && !overlay->isHidden());
    QVERIFY(box.rect().contains(overlay->geometry()));
    w.Preview(pictures.Url("/page.html"));
    QCOMPARE(box.OverlayText(), QString());
    QVERIFY(overlay->isHidden());
  }

  // The list menu: "复制全部地址" copies every address, one per line (column 2
  // of the main list); both entries are disabled for an empty list.
  void listMenuCopiesAllAddresses() {
    Window w;
    raziriz::app::QtPosterList& main = w.window.mainList();
    const std::unique_ptr<QMenu> empty = w.window.listMenus().MenuFor(main, 2);
    QCOMPARE(empty->actions().size(), 2);
    for (QAction* action : empty->actions()) QVERIFY(!action->isEnabled());
    for (const char* address : {"https://a/1.jpg", "https://a/2.jpg", "https://a/3.jpg"}) {
      const int row = main.AppendRow();
      main.SetCell(row, 1, "title");
      main.SetCell(row, 2, address);
    }
    const std::unique_ptr<QMenu> menu = w.window.listMenus().MenuFor(main, 2);
    QCOMPARE(menu->actions()[0]->text(), QStringLiteral("全部保存…"));
    QCOMPARE(menu->actions()[1]->text(), QStringLiteral("复制全部地址"));
    QVERIFY(menu->actions()[0]->isEnabled() && menu->actions()[1]->isEnabled());
    menu->actions()[1]->trigger();
    QCOMPARE(w.desktop->copied.back(), std::string("https://a/1.jpg\nhttps://a/2.jpg\nhttps://a/3.jpg"));
    QCOMPARE(main.view()->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(w.window.siteList(8).view()->contextMenuPolicy(), Qt::CustomContextMenu);
  }

  // The real progress window: counts and the current name, Cancel (or closing
  // it) reaches the run, and it goes with its display.
  void progressWindow() {
    QWidget parent;
    int cancels = 0;
    auto display = raziriz::app::QtDialogs().OpenProgress(&parent, QStringLiteral("全部保存"), [&] { ++cancels; });
    auto* dialog = parent.findChild<QProgressDialog*>();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::NonModal);
    display->Show(2, 5, QStringLiteral("qq-2-海报.jpg"));
    QCOMPARE(dialog->value(), 2);
    QCOMPARE(dialog->maximum(), 5);
    QCOMPARE(dialog->labelText(), QStringLiteral("已完成 2 / 5\nqq-2-海报.jpg"));
    auto* cancel = dialog->findChild<QPushButton*>();
    QVERIFY(cancel != nullptr);
    cancel->click();
    QCOMPARE(cancels, 1);
    display.reset();
    QVERIFY(!dialog->isVisible());
    QTRY_VERIFY(parent.findChild<QProgressDialog*>() == nullptr);
  }
};

RAZIRIZ_APP_TEST_MAIN(SaveActionsTest)
#include "save_actions_test.moc"
