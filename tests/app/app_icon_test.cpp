// The window's built-in icon: every size the desktop entry's icon comes in,
// each a real square picture of the same design.

#include <algorithm>

#include "app/app_icon.h"
#include "tests/app/app_test_support.h"

class AppIconTest : public QObject {
  Q_OBJECT

 private slots:
  void everySize() {
    const QIcon icon = raziriz::app::AppIcon();
    QVERIFY(!icon.isNull());
    QList<int> sides;
    for (const QSize& size : icon.availableSizes()) {
      QCOMPARE(size.width(), size.height());
      sides.append(size.width());
    }
    std::sort(sides.begin(), sides.end());
    QCOMPARE(sides, (QList<int>{16, 32, 48, 64, 128, 256}));

    // Drawn, not blank: the corners are transparent (a rounded tile) and the
    // centre is opaque.
    for (const int side : {16, 256}) {
      const QImage image = icon.pixmap(side, side).toImage();
      QCOMPARE(image.size(), QSize(side, side));
      QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
      QCOMPARE(qAlpha(image.pixel(side / 2, side / 2)), 255);
    }
  }
};

RAZIRIZ_APP_TEST_MAIN(AppIconTest)
#include "app_icon_test.moc"
