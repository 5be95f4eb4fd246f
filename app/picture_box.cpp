/*
 * Shows a preview picture in a label, with an owned overlay label naming the picture's dimensions,
 * format and weight. SetPicture keeps the bytes and row, asks PreviewImage for a copy fitted to
 * the box's current size, and then either shows it and fills the overlay or clears the box.
 * Whether a picture shows is read from the pixmap, and ShowNote, Note and OverlayText branch on
 * that.
 */
#include "app/picture_box.h"

#include <QPixmap>
#include <QResizeEvent>

#include <algorithm>
#include <utility>

#include "app/image_decode.h"
#include "app/qt_layer.h"
#include "save/file_names.h"

namespace raziriz::app {
namespace {

constexpr int kOverlayMargin = 4;

// Two extensions get their usual names, "jpg" giving "JPEG" and "webp" giving "WebP"; any other is
// upper-cased, so "png" gives "PNG".
QString FormatName(std::string_view extension) {
  if (extension == "jpg") return QStringLiteral("JPEG");
  if (extension == "webp") return QStringLiteral("WebP");
  return QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size())).toUpper();
}

QString WeightText(std::size_t bytes) {
  constexpr double kKiB = 1024.0;
  // The + 0.5 rounds to the nearest whole KB: 250,880 bytes are 245.0 KiB and show as "245 KB";
  // 1,500 bytes are 1.46 KiB and show as "1 KB".
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(static_cast<qulonglong>(bytes / kKiB + 0.5));
  return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (kKiB * kKiB), 0, 'f', 1);
}

}  // namespace

QString PictureInfoText(std::string_view bytes, QSize pixels) {
  return QStringLiteral("%1×%2 · %3 · %4")
      .arg(pixels.width())
      .arg(pixels.height())
      .arg(FormatName(PictureExtension(bytes)), WeightText(bytes.size()));
}

PictureBox::PictureBox(const QString& objectName, QWidget* parent) : QLabel(parent) {
  setObjectName(objectName);
  setAlignment(Qt::AlignCenter);
  // Notes carry failure texts from the network: shown as written, wrapped,
  // grey like the lists' notes.
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setContentsMargins(8, 8, 8, 8);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, QColor(128, 128, 128));
  setPalette(colours);
  // Small, pale text on a dimmed strip, over the picture's lower right corner;
  // clicks go through to the box.
  overlay_ = MakeChild<QLabel>(this);
  overlay_->setObjectName(QStringLiteral("预览信息"));
  overlay_->setTextFormat(Qt::PlainText);
  overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
  overlay_->setStyleSheet(QStringLiteral("QLabel { color: rgba(255, 255, 255, 230); background: rgba(0, 0, 0, 120);"
                                         " padding: 1px 4px; border-radius: 3px; }"));
  QFont font = overlay_->font();
  font.setPixelSize(11);
  overlay_->setFont(font);
  overlay_->hide();
}

void PictureBox::SetPicture(std::string_view bytes, PictureRow source) {
  bytes_.assign(bytes);
  source_ = std::move(source);
  const QImage picture = PreviewImage(bytes_, size());
  if (picture.isNull()) {
    clear();
    overlay_->clear();
    overlay_->hide();
  } else {
    setPixmap(QPixmap::fromImage(picture));
    // The overlay names the dimensions the bytes declare, not those of the scaled copy on screen.
    overlay_->setText(PictureInfoText(bytes_, DeclaredPictureSize(bytes_)));
    overlay_->adjustSize();
    PlaceOverlay();
    overlay_->show();
  }
  emit pictureChanged();
}

bool PictureBox::HasPicture() const { return !pixmap().isNull(); }

void PictureBox::ShowNote(const QString& note) {
  // Setting a label's text replaces its pixmap, so a note is written only while no picture shows.
  if (!HasPicture()) setText(note);
}

QString PictureBox::Note() const { return HasPicture() ? QString() : text(); }

QString PictureBox::OverlayText() const { return HasPicture() ? overlay_->text() : QString(); }

void PictureBox::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  PlaceOverlay();
}

void PictureBox::PlaceOverlay() {
  // Inside the picture's own corner where it is wide enough, else the box's.
  const QSize shown = pixmap().size();
  // Centred as the label draws it: a 400×220 picture in a 645×220 box spans x 122 to 521, so a
  // 120×16 overlay lands at x 398, y 200, four pixels inside that corner.
  const QRect picture(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
  const QSize label = overlay_->sizeHint();
  // The max keeps the overlay's left and top edges at least the margin inside the box when the
  // picture is narrower or shorter than the overlay.
  const int right = std::max(picture.right(), label.width() + 2 * kOverlayMargin);
  const int bottom = std::max(picture.bottom(), label.height() + 2 * kOverlayMargin);
  overlay_->setGeometry(QRect(QPoint(std::min(right, width() - 1) - kOverlayMargin - label.width() + 1,
                                     std::min(bottom, height() - 1) - kOverlayMargin - label.height() + 1),
                              label));
}

}  // namespace raziriz::app
