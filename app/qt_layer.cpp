/*
 * Ties the text layer to Qt: GBK-to-QString conversion, the event hooks that let long transfers
 * pump or wait on window events, and the desktop services. QtPosterList lets any thread add rows
 * to a table that only the window's thread touches: operations queue under a lock and are drained
 * on that thread, either at once or through one queued call. WorkerRegistry runs routines on
 * threads, each with its own stop flag, and joins them once finished or when all are stopped.
 */
#include "app/qt_layer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>

#include "text/bytes.h"
#include "text/charset.h"
#include "text/event_hook.h"

namespace raziriz::app {
namespace {

// False when no application exists yet, so the hooks below neither pump nor run a nested loop
// then.
bool OnApplicationThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return application != nullptr && QThread::currentThread() == application->thread();
}

// On any other thread there are no window events to handle, so this does nothing.
void PumpQtEvents() {
  if (OnApplicationThread()) QCoreApplication::processEvents();
}

// On the application's thread a nested event loop runs for `timeout`, ending
// early when the thread is asked to stop (the window is closing). Elsewhere
// there are no window events to handle: the thread sleeps in short steps.
void WaitForQtEvents(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // Both the stop check inside the nested loop and each sleep step, so a stop is noticed within
  // about 20 ms.
  constexpr auto kStep = std::chrono::milliseconds(20);
  const auto deadline = Clock::now() + timeout;
  if (OnApplicationThread()) {
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&loop] {
      if (StopRequested()) loop.quit();
    });
    end.start(timeout);
    stopCheck.start(kStep);
    // A loop refuses to run while the application is quitting: just sleep then.
    if (loop.exec() >= 0) return;
  }
  // Also the whole wait on threads other than the application's; it ends when StopRequested
  // reports true or the deadline passes.
  while (!StopRequested()) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(left, kStep));
  }
}

}  // namespace

QString ToQString(std::string_view gbk) {
  const std::string utf8 = Utf8FromGbk(gbk);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

Text FromQString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return GbkFromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void InstallQtEventHooks() {
  SetEventPump(&PumpQtEvents);
  SetEventWait(&WaitForQtEvents);
}

bool IsWebAddress(std::string_view address) {
  return StartsWithIgnoringAsciiCase(address, "http://") || StartsWithIgnoringAsciiCase(address, "https://");
}

void QtDesktopServices::OpenAddress(std::string_view address) {
  QDesktopServices::openUrl(QUrl(ToQString(address), QUrl::TolerantMode));
}

void QtDesktopServices::SetClipboardText(std::string_view text) {
  // The clipboard pointer is checked, as it is for images below, so the call does nothing when
  // none is returned.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(ToQString(text));
}

void QtDesktopServices::SetClipboardImage(const QImage& image) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setImage(image);
}

// ---- PosterListView ----

PosterListView::PosterListView(const QString& objectName, const std::vector<Column>& columns, QWidget* parent)
    : QTableWidget(0, static_cast<int>(columns.size()), parent) {
  setObjectName(objectName);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    auto header = std::make_unique<QTableWidgetItem>(columns[i].header);
    // Each header keeps its alignment; SetCell later gives new cells in that column the same one.
    header->setTextAlignment(columns[i].alignment | Qt::AlignVCenter);
    setHorizontalHeaderItem(i, header.release());
    setColumnWidth(i, columns[i].width);
  }
  verticalHeader()->hide();
  verticalHeader()->setMinimumSectionSize(16);
  // Row height follows the font: its line height plus 4 pixels.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  setSortingEnabled(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setMouseTracking(false);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);

  // Blue text on white; without the focus the selection is drawn like any row.
  QPalette colours = palette();
  const QColor blue(0, 0, 255);
  colours.setColor(QPalette::Base, Qt::white);
  colours.setColor(QPalette::Text, blue);
  // Without the focus the selected row is white with blue text, the same as every other row.
  colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText, blue);
  setPalette(colours);
}

void PosterListView::mousePressEvent(QMouseEvent* event) {
  // A press begins a new click: a double click whose release never came (the
  // button let go elsewhere) swallows nothing more.
  doubleClickButton_ = Qt::NoButton;
  QTableWidget::mousePressEvent(event);
}

void PosterListView::mouseReleaseEvent(QMouseEvent* event) {
  QTableWidget::mouseReleaseEvent(event);
  // The first click of a double click has already been handled on its own
  // release; the second one's release would run the same handler again.
  if (event->button() == doubleClickButton_) {
    doubleClickButton_ = Qt::NoButton;
    return;
  }
  if (event->button() == Qt::LeftButton) emit leftClicked();
}

void PosterListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableWidget::mouseDoubleClickEvent(event);
  doubleClickButton_ = event->button();
}

// ---- QtPosterList ----

QtPosterList::QtPosterList(PosterListView* view)
    : view_(view), windowThread_(view->thread()), receiver_(std::make_unique<QObject>()) {}

QtPosterList::~QtPosterList() = default;

int QtPosterList::Submit(Operation operation, RowChange change) {
  // Compared with the view's thread as recorded at construction, not with the application's.
  const bool onWindowThread = QThread::currentThread() == windowThread_;
  int row = -1;
  bool post = false;
  {
    // The row count changes together with the queue, under one lock, so that a
    // position handed out by AppendRow is always where the row lands.
    std::lock_guard lock(mutex_);
    // Rows are counted as they are submitted, not as they are applied: after Clear, three
    // AppendRow calls return 0, 1 and 2 even before the table changes.
    if (change == RowChange::Reset) rows_ = 0;
    if (change == RowChange::Append) row = rows_++;
    queued_.push_back(std::move(operation));
    // Only the submission that makes the queue non-empty posts a drain; later ones ride on that
    // pending call, which takes everything queued by then.
    post = !onWindowThread && queued_.size() == 1;
  }
  if (onWindowThread) {
    // Draining here also applies anything workers queued earlier, so operations keep their
    // submission order.
    ApplyQueued();
  } else if (post) {
    // The receiver was created on the constructing thread, so the queued call runs there.
    QMetaObject::invokeMethod(receiver_.get(), [this] { ApplyQueued(); }, Qt::QueuedConnection);
  }
  return row;
}

void QtPosterList::ApplyQueued() {
  std::vector<Operation> operations;
  {
    std::lock_guard lock(mutex_);
    // The operations run outside the lock, so one of them may submit more (a Post effect, say)
    // without deadlock; those queue for the next drain.
    operations.swap(queued_);
  }
  for (const Operation& operation : operations) operation(*view_);
}

void QtPosterList::Clear() {
  Submit([](QTableWidget& table) { table.setRowCount(0); }, RowChange::Reset);
}

int QtPosterList::AppendRow() {
  return Submit([](QTableWidget& table) { table.insertRow(table.rowCount()); }, RowChange::Append);
}

void QtPosterList::SetCell(int row, int column, std::string_view text) {
  Submit([row, column, value = ToQString(text)](QTableWidget& table) {
    // Checked when applied, since the row may belong to a list cleared since it was handed out.
    if (row < 0 || row >= table.rowCount() || column < 0 || column >= table.columnCount()) return;
    if (QTableWidgetItem* item = table.item(row, column)) {
      item->setText(value);
      return;
    }
    auto item = std::make_unique<QTableWidgetItem>(value);
    const QTableWidgetItem* header = table.horizontalHeaderItem(column);
    // Falls back to left alignment when the column has no header item.
    const int alignment = header != nullptr ? header->textAlignment() : int(Qt::AlignLeft | Qt::AlignVCenter);
    item->setTextAlignment(Qt::Alignment(alignment));
    table.setItem(row, column, item.release());
  }, RowChange::None);
}

void QtPosterList::Post(std::function<void()> effect) {
  // The effect runs on the window's thread, after every operation submitted before it.
  Submit([effect = std::move(effect)](QTableWidget&) { effect(); }, RowChange::None);
}

int QtPosterList::RowCount() {
  // The read functions drain the queue first, so they see rows queued by workers.
  ApplyQueued();
  return view_->rowCount();
}

Text QtPosterList::CellText(int row, int column) {
  ApplyQueued();
  if (row < 0 || row >= view_->rowCount()) return {};
  const QTableWidgetItem* item = view_->item(row, column);
  return item != nullptr ? FromQString(item->text()) : Text();
}

int QtPosterList::SelectedRow() {
  ApplyQueued();
  int first = -1;
  // The selection yields one index per cell of the selected row; the lowest row is taken, -1 when
  // nothing is selected.
  for (const QModelIndex& index : view_->selectionModel()->selectedIndexes()) {
    if (first < 0 || index.row() < first) first = index.row();
  }
  return first;
}

void QtPosterList::SelectRow(int row) {
  ApplyQueued();
  // Out-of-range rows, including any row of an empty list, leave the selection as it is.
  if (row < 0 || row >= view_->rowCount()) return;
  view_->setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---- WrappingButton ----

void WrappingButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  option.text.clear();
  // The style draws the frame and state with the caption removed; the caption is then drawn by
  // hand.
  painter.drawControl(QStyle::CE_PushButton, option);
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  painter.setPen(palette().color(group, QPalette::ButtonText));
  // TextWrapAnywhere breaks between any two characters, so a caption without spaces still wraps
  // inside the narrow button.
  painter.drawText(rect().adjusted(4, 2, -4, -2), Qt::AlignCenter | Qt::TextWrapAnywhere, caption);
}

// ---- PaneStatusBar ----

PaneStatusBar::PaneStatusBar(const QString& objectName, const std::vector<Pane>& panes, QWidget* parent)
    : QStatusBar(parent) {
  setObjectName(objectName);
  setSizeGripEnabled(false);
  for (const Pane& pane : panes) {
    auto* label = MakeChild<QLabel>(pane.text, this);
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(pane.width);
    // Panes are indexed in the order given; out-of-range indices read empty, write nothing and
    // give null below.
    addWidget(label);
    panes_.push_back(label);
  }
}

QString PaneStatusBar::PaneText(int index) const {
  if (index < 0 || index >= PaneCount()) return {};
  return panes_[index]->text();
}

void PaneStatusBar::SetPaneText(int index, const QString& text) {
  if (index < 0 || index >= PaneCount()) return;
  panes_[index]->setText(text);
}

QWidget* PaneStatusBar::PaneWidget(int index) const {
  return index >= 0 && index < PaneCount() ? panes_[index] : nullptr;
}

void PaneStatusBar::mousePressEvent(QMouseEvent* event) {
  QStatusBar::mousePressEvent(event);
  // Any left press on the bar sends the signal, after the base handling, whichever pane it lands
  // on.
  if (event->button() == Qt::LeftButton) emit leftPressed();
}

// ---- WorkerRegistry ----

WorkerRegistry::~WorkerRegistry() { StopAll(); }

void WorkerRegistry::Start(std::function<void()> routine) {
  // Finished workers are joined and dropped first, so the list holds only threads started since or
  // still running.
  JoinFinished();
  auto worker = std::make_unique<Worker>();
  Worker* self = worker.get();
  worker->thread = std::jthread([self, routine = std::move(routine)] {
    // The stop flag lives in the heap-held Worker, so its address stays valid while the vector
    // grows.
    SetThreadStopFlag(&self->stop);
    routine();
    SetThreadStopFlag(nullptr);
    // Set as the routine's last step, so RunningCount and JoinFinished see it only once the
    // routine has returned.
    self->finished.store(true);
  });
  workers_.push_back(std::move(worker));
}

void WorkerRegistry::StopAll() {
  // Every worker is told to stop before any is joined, so they wind down together rather than one
  // after another.
  for (const auto& worker : workers_) worker->stop.store(true);
  for (const auto& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  workers_.clear();
}

int WorkerRegistry::RunningCount() const {
  return static_cast<int>(std::count_if(workers_.begin(), workers_.end(),
                                        [](const auto& worker) { return !worker->finished.load(); }));
}

void WorkerRegistry::JoinFinished() {
  std::erase_if(workers_, [](const std::unique_ptr<Worker>& worker) {
    if (!worker->finished.load()) return false;
    // The routine has already returned, so this join waits only for the thread's last few steps.
    worker->thread.join();
    return true;
  });
}

}  // namespace raziriz::app
