#pragma once
// The preview box: shows the picture that image bytes encode, fitted into the
// box, keeps the bytes it was given and the row they came from, and names the
// picture's size, format and weight in a small overlay.

#include <QLabel>
#include <QSize>
#include <QString>

#include <string_view>

#include "save/download.h"
#include "text/text.h"

namespace raziriz::app {

// The overlay's text: "1920×1080 · JPEG · 245 KB". The format is told by the
// first bytes; the weight is counted in units of 1024 bytes, whole "B" and
// "KB", "MB" with one decimal.
[[nodiscard]] QString PictureInfoText(std::string_view bytes, QSize pixels);

class PictureBox final : public QLabel {
  Q_OBJECT
 public:
  PictureBox(const QString& objectName, QWidget* parent);

  // Shows the picture encoded by `bytes`, scaled smoothly to fit the box keeping
  // its aspect ratio and centred, and keeps `bytes` and the `source` row they
  // were fetched for. Empty bytes, bytes that do not decode and pictures too
  // large to decode safely clear the box, its note included (the bytes and
  // the row are kept all the same). Sends pictureChanged.
  void SetPicture(std::string_view bytes, PictureRow source = {});

  // The bytes last given to SetPicture, shown or not: one picture's worth.
  [[nodiscard]] const Bytes& bytes() const { return bytes_; }
  // The row the bytes were fetched for.
  [[nodiscard]] const PictureRow& source() const { return source_; }
  [[nodiscard]] bool HasPicture() const;
  // Shows `note` in grey, centred, in the box while it holds no picture (why a
  // click showed none); ignored while a picture shows. The next SetPicture
  // takes it away.
  void ShowNote(const QString& note);
  // The note shown now; empty while a picture shows or none was given.
  [[nodiscard]] QString Note() const;
  // What the overlay shows; empty while the box is empty.
  [[nodiscard]] QString OverlayText() const;

 signals:
  void pictureChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceOverlay();

  Bytes bytes_;
  PictureRow source_;
  QLabel* overlay_ = nullptr;
};

}  // namespace raziriz::app
