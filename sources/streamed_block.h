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
  // Once the start marker has been found: where it begins; npos before.
  [[nodiscard]] std::size_t startMarkerAt() const {
    return state_ == State::Block || state_ == State::Found ? blockStart_ - start_.size() : std::string_view::npos;
  }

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

// Cuts from a GBK body fed piece by piece what TextBetween cuts from the whole
// body up to its first zero byte (markers searched whole characters at a time;
// both non-empty, GBK, without the quote placeholder), and tells whether both
// markers were found. Holds only the text from where the search goes on (or
// the block so far); once both markers are found the rest is only counted.
class StreamedGbkBlock final : public BodyFilter {
 public:
  StreamedGbkBlock(std::string_view startMarker, std::string_view endMarker);

  void Take(std::string_view piece) override;
  void Restart() override;

  // Whether both markers were found; the block is empty otherwise.
  [[nodiscard]] bool found() const { return found_; }
  [[nodiscard]] const std::string& block() const { return found_ ? held_ : kNothing; }
  // The bytes taken since the last restart.
  [[nodiscard]] std::size_t bytes() const { return bytes_; }

 private:
  // Looks for the markers in what came since the last look.
  void Look();

  static inline const std::string kNothing{};
  std::string start_;
  std::string end_;
  // The text from origin_ on; once found, the block.
  std::string held_;
  std::size_t origin_ = 0;
  // The search for the marker looked for next goes on from here: a place that
  // begins a character (as the whole search counts them), before which no
  // marker can still begin.
  std::size_t resume_ = 0;
  bool startFound_ = false;
  std::size_t blockFrom_ = 0;  // just after the start marker, once found
  bool settled_ = false;       // both found, or the text ended at a zero byte
  bool found_ = false;
  std::size_t bytes_ = 0;
};

}  // namespace raziriz
