/*
 * Turns fetch results into the grey notes shown for an empty poster list or a failed preview, and
 * implements the overlay label and the busy marker. Both note builders share Unreachable, which
 * reduces one fetch to a short reason, and HostOf, which names its host. ListHint is a child of
 * the table's viewport, follows the viewport's size through an event filter and hides itself on
 * the model's rowsInserted. BusyMark swaps the cursor and caption, and its busy_ flag makes
 * repeated Begin or End calls harmless.
 */
#include "app/list_hint.h"

#include <QEvent>
#include <QUrl>

#include <cstdint>

#include "app/image_decode.h"
#include "net/curl_easy.h"

namespace raziriz::app {
namespace {

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Why `page` could not be had; empty when it came.
QString Unreachable(const PageOutcome& page) {
  // An unfetched page without failure text gives "no response".
  if (!page.fetched) return page.failure.empty() ? QStringLiteral("no response") : FromUtf8(page.failure);
  // Status 0 with a page: it was read from a file, not asked of a server.
  if (page.status != 0 && (page.status < 200 || page.status > 299)) return QStringLiteral("HTTP %1").arg(page.status);
  return {};
}

QString HostOf(std::string_view address) {
  const QString text = FromUtf8(address);
  const QString host = QUrl(text).host();
  // For a bare file name such as "page.html", QUrl finds no host, so the text itself is returned.
  return host.isEmpty() ? text : host;
}

}  // namespace

QString EmptyListHint(const RunOutcome& run) {
  if (!run.ran || run.pages.empty()) return {};
  for (const PageOutcome& page : run.pages) {
    if (page.rows > 0) return {};
  }
  // Reached only when every page wrote zero rows. The first unreachable page decides the note; if
  // all pages came, the list is blamed on the site's layout.
  for (const PageOutcome& page : run.pages) {
    if (const QString reason = Unreachable(page); !reason.isEmpty()) {
      return QStringLiteral("无法连接 %1：%2").arg(HostOf(page.address), reason);
    }
  }
  return QStringLiteral("已获取页面，但没有找到幻灯片（网站可能已改版）");
}

QString PreviewFailureNote(std::string_view address, int status, std::string_view failure, std::string_view bytes) {
  if (address.empty()) return {};
  PageOutcome fetch;
  // Status 0 means no response was read, so an empty failure text then yields "no response". A
  // preview never counts as read from a file.
  fetch.fetched = status != 0;
  fetch.status = status;
  fetch.failure = failure;
  if (const QString reason = Unreachable(fetch); !reason.isEmpty()) {
    return QStringLiteral("无法获取图片 %1：%2").arg(HostOf(address), reason);
  }
  if (bytes.empty()) {
    // Integer division states the client's cap in whole MiB.
    return QStringLiteral("没有收到图片数据（回应为空，或超过 %1 MiB 上限）").arg(kMaxBodyBytes / (1024 * 1024));
  }
  const QSize declared = DeclaredPictureSize(bytes);
  // The product is taken in 64 bits so that large dimensions cannot overflow int. A declared
  // 10000×10000 gives 100,000,000 pixels, which is over the 50,000,000 limit, so the too-large
  // note is shown. An unreadable header gives an empty size and falls through to the generic note.
  if (!declared.isEmpty() &&
      static_cast<std::uint64_t>(declared.width()) * static_cast<std::uint64_t>(declared.height()) > kMaxImagePixels) {
    return QStringLiteral("图片太大，无法预览（%1×%2 像素）").arg(declared.width()).arg(declared.height());
  }
  return QStringLiteral("已获取图片，但无法显示（不是 JPEG、PNG 或 WebP，或已损坏）");
}

// ---- ListHint ----

ListHint::ListHint(QTableWidget* view) : QLabel(view->viewport()), view_(view) {
  setTextFormat(Qt::PlainText);  // failure texts come from the network
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  setContentsMargins(8, 8, 8, 8);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(false);
  // Grey whatever the list's own text colour: a label inside a list's rows
  // area would otherwise take the list's text role and colour.
  setForegroundRole(QPalette::WindowText);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, QColor(128, 128, 128));
  setPalette(colours);
  // The label starts out covering the whole rows area. The event filter then keeps it that way.
  setGeometry(view->viewport()->rect());
  view->viewport()->installEventFilter(this);
  connect(view->model(), &QAbstractItemModel::rowsInserted, this, &ListHint::Clear);
  hide();
}

void ListHint::ShowNote(const QString& note) {
  // A list with rows never shows a note, so such a call only clears.
  if (note.isEmpty() || view_->rowCount() > 0) {
    Clear();
    return;
  }
  setText(note);
  setGeometry(view_->viewport()->rect());
  show();
  // Lifts the note above any other child of the viewport.
  raise();
}

void ListHint::Clear() {
  hide();
  clear();
}

bool ListHint::eventFilter(QObject* watched, QEvent* event) {
  // Covers the rows area whatever its size.
  if (watched == view_->viewport() && event->type() == QEvent::Resize) setGeometry(view_->viewport()->rect());
  // The event still goes on to the viewport; the filter only watches it.
  return QLabel::eventFilter(watched, event);
}

// ---- BusyMark ----

BusyMark::BusyMark(QAbstractScrollArea* view, QAbstractButton* button) : view_(view), button_(button) {}

void BusyMark::Begin() {
  // Without this guard, a second Begin would store the caption that already has "…" added, and End
  // could not restore the original.
  if (busy_) return;
  busy_ = true;
  // The QPointer fields are null once their widget has been destroyed, so a deleted list or button
  // is skipped.
  if (view_) view_->viewport()->setCursor(Qt::BusyCursor);
  if (button_) {
    caption_ = button_->text();
    button_->setText(caption_ + QStringLiteral("\n…"));
  }
}

void BusyMark::End() {
  if (!busy_) return;
  busy_ = false;
  if (view_) view_->viewport()->unsetCursor();
  if (button_) button_->setText(caption_);
}

}  // namespace raziriz::app
