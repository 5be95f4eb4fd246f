#include "sources/streamed_patterns.h"

#include <algorithm>
#include <utility>

#include "net/direct_http.h"
#include "text/bytes.h"

namespace raziriz {
namespace {

// How much of the head decides the charset: what DeclaredCharset reads.
constexpr std::size_t kHeadBytes = 1024;
// Text before what the searches need is let go in steps of at least this much,
// so that moving the rest to the front costs little per byte.
constexpr std::size_t kDropStep = 256 * 1024;
// The room a page's kept text gets at once: what is kept between two drops,
// so that it is not copied into fresh memory, page by page, as it grows. Room
// that is never written takes no memory.
constexpr std::size_t kKeptRoom = 1024 * 1024;

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The last character boundary at or before `at` in UTF-8 `text`.
std::size_t BoundaryAtOrBefore(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && IsContinuation(text[at])) --at;
  return at;
}

// The GBK length of the lossless text before `at`, a character boundary no
// further than what `scan` passed in `text` (the bytes handed to it, which
// start `origin` bytes into the text): a byte per ASCII character and two per
// other character. The scan has counted the three-byte characters up to where
// it passed; only those between `at` and there are counted again.
std::size_t GbkLengthBefore(const LosslessGbkScan& scan, std::string_view text, std::size_t origin, std::size_t at) {
  const std::size_t after = ThreeByteCharacterCount(text.substr(at, scan.Checked() - at));
  return origin + at - (scan.ThreeByteCharacters() - after);
}

// Whether a body whose head is `head` declares UTF-8, as the reader asks.
bool DeclaresUtf8(std::string_view head) {
  return EqualsIgnoringAsciiCase(direct_http::DeclaredCharset(head), "utf-8");
}

// The GBK form of `text`, the part of a page's text from a character boundary
// on, as the reader decodes the whole page: converted, then cut at a zero
// byte. A byte-order mark at its start is a character of the text, not one to
// drop: an ASCII letter before it keeps the conversion from dropping it.
Text GbkOfRest(Text text) {
  Text gbk;
  if (std::string_view(text).starts_with("\xEF\xBB\xBF")) {
    gbk = GbkFromUtf8InPlace("A" + text);
    gbk.erase(0, 1);
  } else {
    gbk = GbkFromUtf8InPlace(std::move(text));
  }
  gbk.resize(std::min(gbk.size(), gbk.find('\0')));
  return gbk;
}

}  // namespace

StreamedPatternPage::StreamedPatternPage(const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) patterns_.push_back(GbkFromUtf8(pattern));
  Restart();
}

void StreamedPatternPage::Restart() {
  searches_.clear();
  for (const Text& pattern : patterns_) searches_.emplace_back(pattern);
  mode_ = Mode::Undecided;
  body_.clear();
  bomChecked_ = false;
  text_.clear();
  origin_ = 0;
  droppedGbk_ = 0;
  scan_ = LosslessGbkScan();
  lossless_ = true;
  ended_ = false;
  gbkLength_ = 0;
}

void StreamedPatternPage::Take(std::string_view piece) {
  switch (mode_) {
    case Mode::Undecided:
      body_.append(piece);
      if (body_.size() >= kHeadBytes) Decide();
      break;
    case Mode::Held:
      body_.append(piece);
      break;
    case Mode::Streamed:
      TakeText(piece);
      break;
  }
}

void StreamedPatternPage::Decide() {
  if (!DeclaresUtf8(body_)) {
    mode_ = Mode::Held;
    return;
  }
  mode_ = Mode::Streamed;
  text_.reserve(kKeptRoom);
  Bytes head = std::move(body_);
  body_ = Bytes();
  TakeText(head);
}

void StreamedPatternPage::TakeText(std::string_view piece) {
  if (!bomChecked_) {
    // Conversion drops a leading byte-order mark, and so does the lossless
    // reading. The head holds at least its three bytes unless the body is shorter.
    bomChecked_ = true;
    if (piece.starts_with("\xEF\xBB\xBF")) piece.remove_prefix(3);
  }
  if (ended_) return;
  text_.append(piece);
  if (!lossless_) return;  // held for the GBK reading at the end
  scan_.Advance(text_);
  if (scan_.Failed()) {
    lossless_ = false;
    return;
  }
  // A zero byte ends the text: what follows it is not taken.
  if (scan_.End()) ended_ = true;
  Search();
}

void StreamedPatternPage::Search() {
  // What the scan passed, to a whole character.
  const std::size_t passed = BoundaryAtOrBefore(text_, std::min(scan_.Checked(), text_.size()));
  const std::string_view text = std::string_view(text_).substr(0, passed);
  std::size_t needed = std::string_view::npos;
  for (StreamedSearch& search : searches_) {
    search.Advance(text, origin_);
    needed = std::min(needed, search.Needed());
  }
  // Let go of what no search needs any more, to a character boundary.
  const std::size_t keepFrom = needed == std::string_view::npos ? passed : std::max(needed, origin_) - origin_;
  const std::size_t drop = BoundaryAtOrBefore(text, std::min(keepFrom, passed));
  if (drop < kDropStep && drop < text_.size() / 2) return;
  if (drop == 0) return;
  droppedGbk_ = GbkLengthBefore(scan_, text_, origin_, drop);
  scan_.Drop(drop);
  text_.erase(0, drop);
  origin_ += drop;
}

bool StreamedPatternPage::Finish() {
  if (mode_ == Mode::Undecided) Decide();
  if (mode_ == Mode::Held) return false;
  if (lossless_) {
    if (const std::optional<LosslessLengths> lengths = scan_.Finish(text_)) {
      text_.resize(lengths->textBytes);
      gbkLength_ = origin_ + lengths->gbkBytes;
      for (StreamedSearch& search : searches_) search.FinishUtf8(text_, origin_, gbkLength_);
      return true;
    }
    lossless_ = false;
  }
  // The text from origin_ on in its GBK form.
  const Text gbk = GbkOfRest(std::move(text_));
  text_ = Text();
  gbkLength_ = droppedGbk_ + gbk.size();
  for (StreamedSearch& search : searches_) search.FinishGbk(gbk, origin_, gbkLength_);
  return true;
}

}  // namespace raziriz

namespace raziriz {

StreamedBlockPage::StreamedBlockPage(std::string_view startMarker, std::string_view endMarker)
    : startBytes_(startMarker.size()),
      startGbk_(GbkFromUtf8(startMarker)),
      endGbk_(GbkFromUtf8(endMarker)),
      cutter_(startMarker, endMarker) {}

void StreamedBlockPage::Restart() {
  mode_ = Mode::Undecided;
  held_.clear();
  skip_ = 0;
  cutter_.Restart();
  scan_ = LosslessGbkScan();
  origin_ = 0;
  droppedGbk_ = 0;
  found_ = false;
  block_.clear();
  lossless_ = true;
  gbkLength_ = 0;
}

void StreamedBlockPage::Take(std::string_view piece) {
  switch (mode_) {
    case Mode::Undecided:
      held_.append(piece);
      if (held_.size() < kHeadBytes) return;
      if (!DeclaresUtf8(held_)) {
        mode_ = Mode::Held;
        return;
      }
      mode_ = Mode::Cutting;
      held_.reserve(kKeptRoom);
      skip_ = std::string_view(held_).starts_with("\xEF\xBB\xBF") ? 3 : 0;
      cutter_.Take(std::string_view(held_).substr(skip_));
      TakeText({});
      return;
    case Mode::Held:
    case Mode::HeldRest:
      held_.append(piece);
      return;
    case Mode::Cutting:
      held_.append(piece);
      cutter_.Take(piece);
      TakeText({});
      return;
    case Mode::Cut:
      TakeText(piece);
      return;
  }
}

void StreamedBlockPage::TakeText(std::string_view piece) {
  if (mode_ == Mode::Cutting) {
    const std::string_view text = std::string_view(held_).substr(skip_);
    scan_.Advance(text);
    if (scan_.Failed()) {
      // Not lossless before the block was had: the page is read whole, or as
      // much of it as could still matter.
      mode_ = origin_ == 0 ? Mode::Held : Mode::HeldRest;
      return;
    }
    if (!cutter_.found() || origin_ + scan_.Checked() < cutter_.endsAt()) {
      LetGoWhileCutting(text);
      return;
    }
    // The block has come, lossless up to its end marker: whatever follows, the
    // reader cuts this block. Only what the check has still to see is kept.
    found_ = true;
    block_ = Text(cutter_.block());
    const std::size_t checked = BoundaryAtOrBefore(text, scan_.Checked());
    droppedGbk_ = GbkLengthBefore(scan_, text, origin_, checked);
    origin_ += checked;
    scan_.Drop(checked);
    held_.erase(0, skip_ + checked);
    skip_ = 0;
    mode_ = Mode::Cut;
    return;
  }
  // Cut: the rest is checked as it comes; from a part that is not lossless on,
  // it is held to be counted in GBK at the end.
  if (scan_.End()) return;  // the text ended at a zero byte
  held_.append(piece);
  if (!lossless_) return;
  scan_.Advance(held_);
  if (scan_.Failed()) {
    lossless_ = false;
    return;
  }
  const std::size_t checked = BoundaryAtOrBefore(held_, scan_.Checked());
  if (checked >= kDropStep) {
    droppedGbk_ = GbkLengthBefore(scan_, held_, origin_, checked);
    scan_.Drop(checked);
    held_.erase(0, checked);
    origin_ += checked;
  }
}

void StreamedBlockPage::LetGoWhileCutting(std::string_view text) {
  // `limit` stays the start marker's length short of what the check has
  // passed: a start marker the GBK reading would find beginning before it stands
  // wholly on lossless text, so it is the same characters in UTF-8, which the
  // cutter has seen. The cutter found none, or none before its own.
  if (scan_.Checked() < startBytes_) return;
  std::size_t limit = scan_.Checked() - startBytes_;
  if (const std::size_t start = cutter_.startMarkerAt(); start != std::string_view::npos) {
    limit = std::min(limit, start - origin_);
  }
  if (limit < kDropStep) return;
  const std::size_t at = BoundaryAtOrBefore(text, limit);
  droppedGbk_ = GbkLengthBefore(scan_, text, origin_, at);
  origin_ += at;
  scan_.Drop(at);
  held_.erase(0, skip_ + at);
  skip_ = 0;
}

bool StreamedBlockPage::Finish() {
  if (mode_ == Mode::Undecided) {
    if (!DeclaresUtf8(held_)) return false;
    // A page shorter than the head: read whole, as it is all there.
    mode_ = Mode::Held;
    return false;
  }
  if (mode_ == Mode::Cutting && origin_ > 0) mode_ = Mode::HeldRest;
  if (mode_ == Mode::HeldRest) {
    // The block as TextBetween cuts it from the whole page's GBK text: no start
    // marker begins in the part let go, so it is the one in the rest.
    const Text gbk = GbkOfRest(std::move(held_));
    held_ = Bytes();
    gbkLength_ = droppedGbk_ + gbk.size();
    StreamedGbkBlock cutter(startGbk_, endGbk_);
    cutter.Take(gbk);
    found_ = cutter.found();
    block_ = cutter.block();
    lossless_ = false;
    return true;
  }
  if (mode_ != Mode::Cut) return false;
  if (lossless_) {
    if (const std::optional<LosslessLengths> lengths = scan_.Finish(held_)) {
      gbkLength_ = origin_ + lengths->gbkBytes;
      held_ = Bytes();
      return true;
    }
    lossless_ = false;
  }
  gbkLength_ = droppedGbk_ + GbkOfRest(std::move(held_)).size();
  held_ = Bytes();
  // The block itself is lossless: its GBK form is what the whole page gives.
  block_ = GbkFromUtf8(block_);
  return true;
}

}  // namespace raziriz
