#pragma once
// The pattern searches of a page run while the page arrives, so that a page of
// megabytes is never held whole.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "net/curl_easy.h"
#include "sources/streamed_block.h"
#include "text/charset.h"
#include "text/regex_matcher.h"
#include "text/text.h"

namespace raziriz {

// Takes the direct client's raw body piece by piece and searches it with each
// of a page's patterns (UTF-8, as the rules write them) as the reader would
// search the whole body: a page that declares UTF-8 in its first 1024 bytes is
// searched as it comes, in its UTF-8 form while that stays lossless and in its
// GBK form from where it is not; the bytes before what the searches still need
// are let go. A page that declares another charset (or none) is held whole for
// the usual reading.
class StreamedPatternPage final : public BodyFilter {
 public:
  explicit StreamedPatternPage(const std::vector<std::string>& patterns);

  void Take(std::string_view piece) override;
  void Restart() override;

  // Ends the body. True when the searches stand for the page (they are then
  // finished); false when the body was held instead (TakeBody).
  bool Finish();
  // The held body of a page that was not searched as it came.
  [[nodiscard]] Bytes TakeBody() { return std::move(body_); }
  // The page text's length in GBK, as the reader counts a direct client's page.
  [[nodiscard]] std::size_t GbkLength() const { return gbkLength_; }
  // The finished search of pattern `index`, for RegexMatcher::Adopt.
  [[nodiscard]] StreamedSearch TakeSearch(std::size_t index) { return std::move(searches_.at(index)); }

 private:
  enum class Mode { Undecided, Streamed, Held };
  void Decide();
  void TakeText(std::string_view piece);
  void Search();

  std::vector<std::string> patterns_;  // GBK
  std::vector<StreamedSearch> searches_;
  Mode mode_ = Mode::Undecided;
  Bytes body_;           // Undecided: the head; Held: the body
  bool bomChecked_ = false;
  // Streamed: the text (after a byte-order mark, up to a zero byte) from
  // `origin_` on. While `lossless_`, what the scan passed is searched; from the
  // first part that is not, the rest is held and searched in its GBK form at
  // the end.
  Text text_;
  std::size_t origin_ = 0;
  std::size_t droppedGbk_ = 0;  // the GBK length of the text before origin_
  LosslessGbkScan scan_;
  bool lossless_ = true;
  bool ended_ = false;  // a zero byte ended the text
  std::size_t gbkLength_ = 0;
};

// Takes the direct client's raw body piece by piece for a page read by the
// patterns over the block between two markers (plain ones: lossless in GBK and
// free of the quote placeholder): a page declared as UTF-8 is held only until
// its block has come and proved lossless, then let go, its block kept and the
// rest only checked as it comes. While the block is awaited, the text the check
// has passed is let go too where no start marker can begin in it; should a part
// that is not lossless come before the block's end, the block is then cut from
// the GBK form of what was kept, as from the whole page. Anything else (another
// charset, or such a part before anything was let go) is held whole for the
// usual reading.
class StreamedBlockPage final : public BodyFilter {
 public:
  StreamedBlockPage(std::string_view startMarker, std::string_view endMarker);

  void Take(std::string_view piece) override;
  void Restart() override;

  // Ends the body. True when the block stands for the page; false when the
  // body was held (TakeBody).
  bool Finish();
  [[nodiscard]] Bytes TakeBody() { return std::move(held_); }
  // Whether the page has the block; the block, whether it is lossless UTF-8
  // (or else GBK) and its GBK length.
  [[nodiscard]] bool found() const { return found_; }
  [[nodiscard]] const Text& block() const { return block_; }
  [[nodiscard]] bool lossless() const { return lossless_; }
  // The page text's length in GBK, as the reader counts a direct client's page.
  [[nodiscard]] std::size_t GbkLength() const { return gbkLength_; }

 private:
  enum class Mode { Undecided, Cutting, Cut, Held, HeldRest };
  void TakeText(std::string_view piece);
  // Cutting: lets go of the text the check has passed, up to where a start
  // marker might still begin.
  void LetGoWhileCutting(std::string_view text);

  Mode mode_ = Mode::Undecided;
  // Undecided, Held: the body; Cutting, HeldRest: the body from origin_ on;
  // Cut: the text from origin_ on.
  Bytes held_;
  std::size_t skip_ = 0;  // a leading byte-order mark's bytes, not part of the text (0 once let go)
  std::size_t startBytes_;
  Text startGbk_;
  Text endGbk_;
  StreamedBlock cutter_;
  LosslessGbkScan scan_;
  std::size_t origin_ = 0;      // the text before this is let go
  std::size_t droppedGbk_ = 0;  // its GBK length
  bool found_ = false;
  Text block_;
  bool lossless_ = true;
  std::size_t gbkLength_ = 0;
};

}  // namespace raziriz
