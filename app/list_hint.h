#pragma once
// What a poster list tells about its source's run: a grey note over the list
// when the run left it empty, saying why, and a busy mark on the list and its
// button while the run goes on. Also what the preview box says when a click
// showed no picture.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTableWidget>

#include <string_view>

#include "sources/home_feed.h"
#include "sources/site_reader.h"

namespace raziriz::app {

// The note for a list that `run` left without rows:
// - "无法连接 <host>：<reason>" for the first page that could not be had: no
//   response was read (the reason is the client's failure text), or the server
//   answered with a status outside 200-299 (the reason is "HTTP 404"), since
//   such an answer is an error page, not the page the site's rules read;
// - otherwise "已获取页面，但没有找到幻灯片（网站可能已改版）".
// The host is the one of the page's address (the address itself when it has
// none, e.g. a file name). Empty when the run did not run, read no page, or
// wrote rows: whether the list is empty is for the caller to check.
[[nodiscard]] QString EmptyListHint(const RunOutcome& run);

// The note for a preview that showed no picture, from what fetching `address`
// gave (its status, 0 when no response was read; the client's failure text;
// the body) and from the bytes themselves:
// - "无法获取图片 <host>：<reason>" when no response was read or the status is
//   outside 200-299 (the reason is then "HTTP 404");
// - "没有收到图片数据（回应为空，或超过 64 MiB 上限）" for an empty body, which is
//   also what a body over the client's cap gives;
// - "图片太大，无法预览（<width>×<height> 像素）" for a picture whose header
//   declares more pixels than the preview decodes;
// - otherwise "已获取图片，但无法显示（不是 JPEG、PNG 或 WebP，或已损坏）".
// Empty for an empty address: a click without a row has nothing to say.
[[nodiscard]] QString PreviewFailureNote(std::string_view address, int status, std::string_view failure,
                                         std::string_view bytes);

// A grey, centred note over the rows area of a list. It is not a row (the row
// count and the numbering stay as they are) and lets every click through to the
// list. It shows only while the list has no rows, and goes by itself when a row
// arrives.
class ListHint final : public QLabel {
 public:
  explicit ListHint(QTableWidget* view);

  // Shows `note` if the list has no rows now; empty `note` shows nothing.
  void ShowNote(const QString& note);
  void Clear();
  // The note shown now; empty when none is.
  [[nodiscard]] QString Note() const { return isHidden() ? QString() : text(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTableWidget* view_;
};

// Marks a list and its button busy: a busy cursor over the list and "…" added
// under the button's caption. End gives the caption back exactly as it was.
class BusyMark {
 public:
  BusyMark(QAbstractScrollArea* view, QAbstractButton* button);
  void Begin();
  void End();
  [[nodiscard]] bool Busy() const { return busy_; }

 private:
  QPointer<QAbstractScrollArea> view_;
  QPointer<QAbstractButton> button_;
  QString caption_;  // the caption while not busy
  bool busy_ = false;
};

}  // namespace raziriz::app
