#pragma once
// The block of a page cut while the page arrives, so that a page of megabytes
// whose reader needs a few kilobytes of it is never held whole.

#include <cstddef>
#include <string>
#include <string_view>

#include "net/curl_easy.h"

namespace raziriz {

// Cuts from a body fed piece by piece what BytesBetween cuts from the whole
// body up to its first zero byte: the bytes strictly between the first
// `startMarker` and the next `endMarker` after it, by plain byte search. Holds
// only the start marker's length while looking for it, then the block; what
// follows the end marker is counted and dropped. Both markers are non-empty.
class StreamedBlock final : public BodyFilter {
 public:
  StreamedBlock(std::string_view startMarker, std::string_view endMarker);

  void Take(std::string_view piece) override;
  void Restart() override;

  // Whether both markers were found before the body's first zero byte.
  [[nodiscard]] bool found() const { return state_ == State::Found; }
  // The block once found; empty otherwise.
  [[nodiscard]] std::string_view block() const { return found() ? std::string_view(held_) : std::string_view(); }
  // The bytes taken since the last restart.
  [[nodiscard]] std::size_t bytes() const { return bytes_; }
  // Once found: where the end marker ends, counted in the bytes taken.
  [[nodiscard]] std::size_t endsAt() const { return endsAt_; }

 private:
  enum class State {
    Start,   // looking for the start marker; `held_` keeps the tail that may begin it
    Block,   // collecting the block in `held_` until the end marker
    Found,   // `held_` is the block
    Missing  // the text ended (a zero byte) before both markers were found
  };
  std::string start_;
  std::string end_;
  State state_ = State::Start;
  std::string held_;
  std::size_t bytes_ = 0;
  std::size_t blockStart_ = 0;  // where the block begins, once the start marker is found
  std::size_t endsAt_ = 0;
};

}  // namespace raziriz
