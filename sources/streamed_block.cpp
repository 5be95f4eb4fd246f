#include "sources/streamed_block.h"

#include <cstring>

#include "text/extract.h"

namespace raziriz {
namespace {

// 0-based position of `needle` (non-empty) in `haystack` at or after `from`, or npos.
std::size_t Find(std::string_view haystack, std::string_view needle, std::size_t from) {
  if (from > haystack.size()) return std::string_view::npos;
  const void* hit = memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  return hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
}

}  // namespace

StreamedBlock::StreamedBlock(std::string_view startMarker, std::string_view endMarker)
    : start_(startMarker), end_(endMarker) {}

void StreamedBlock::Restart() {
  state_ = State::Start;
  held_.clear();
  bytes_ = 0;
  blockStart_ = 0;
  endsAt_ = 0;
}

void StreamedBlock::Take(std::string_view piece) {
  const std::size_t pieceStart = bytes_;
  bytes_ += piece.size();
  if (state_ == State::Found || state_ == State::Missing) return;
  // Text ends at the first zero byte.
  const std::size_t zero = piece.find('\0');
  const bool ends = zero != std::string_view::npos;
  if (ends) piece = piece.substr(0, zero);

  if (state_ == State::Start) {
    // A start marker may begin in the held tail and end in this piece: search
    // the seam first, then the piece itself.
    std::size_t after = std::string_view::npos;  // offset into `piece` just past the marker
    if (!held_.empty()) {
      const std::size_t tail = held_.size();
      held_.append(piece.substr(0, start_.size() - 1));
      const std::size_t at = Find(held_, start_, 0);
      if (at != std::string_view::npos) after = at + start_.size() - tail;
      held_.resize(tail);
    }
    if (after == std::string_view::npos) {
      const std::size_t at = Find(piece, start_, 0);
      if (at != std::string_view::npos) after = at + start_.size();
    }
    if (after == std::string_view::npos) {
      // Keep what could begin the marker: the last start_.size() - 1 bytes seen.
      const std::size_t keep = start_.size() - 1;
      if (piece.size() >= keep) {
        held_.assign(piece.substr(piece.size() - keep));
      } else {
        held_.append(piece);
        if (held_.size() > keep) held_.erase(0, held_.size() - keep);
      }
      if (ends) state_ = State::Missing;
      return;
    }
    held_.clear();
    state_ = State::Block;
    blockStart_ = pieceStart + after;
    piece = piece.substr(after);
  }

  // Collecting: the end marker may begin in what is held already.
  const std::size_t from = held_.size() >= end_.size() ? held_.size() - (end_.size() - 1) : 0;
  held_.append(piece);
  const std::size_t at = Find(held_, end_, from);
  if (at != std::string_view::npos) {
    held_.resize(at);
    state_ = State::Found;
    endsAt_ = blockStart_ + at + end_.size();
  } else if (ends) {
    held_.clear();
    state_ = State::Missing;
  }
}

StreamedGbkBlock::StreamedGbkBlock(std::string_view startMarker, std::string_view endMarker)
    : start_(startMarker), end_(endMarker) {}

void StreamedGbkBlock::Restart() {
  held_.clear();
  origin_ = 0;
  resume_ = 0;
  startFound_ = false;
  blockFrom_ = 0;
  settled_ = false;
  found_ = false;
  bytes_ = 0;
}

void StreamedGbkBlock::Take(std::string_view piece) {
  bytes_ += piece.size();
  if (settled_) return;
  // The text ends at the first zero byte.
  const std::size_t zero = piece.find('\0');
  held_.append(piece.substr(0, zero));
  Look();
  if (zero != std::string_view::npos && !found_) {
    settled_ = true;
    held_.clear();
  }
}

void StreamedGbkBlock::Look() {
  while (true) {
    const std::string_view marker = startFound_ ? std::string_view(end_) : std::string_view(start_);
    const int at = FindText(held_, marker, static_cast<int>(resume_ - origin_) + 1);
    if (at < 1) break;
    const std::size_t after = origin_ + static_cast<std::size_t>(at) - 1 + marker.size();
    if (!startFound_) {
      // The end marker is searched from just after it, as TextBetween does.
      startFound_ = true;
      blockFrom_ = after;
      resume_ = after;
      continue;
    }
    held_.resize(after - end_.size() - origin_);
    held_.erase(0, blockFrom_ - origin_);
    found_ = true;
    settled_ = true;
    return;
  }
  // Next time, search from the last character start at or before the first
  // place a marker could still begin. After a byte below 0x80 a character
  // always begins; in a run of bytes above it, every second one does, counted
  // from the run's start or from resume_. The walk back stops at resume_, so
  // all the looks together walk the text about once.
  const std::string_view marker = startFound_ ? std::string_view(end_) : std::string_view(start_);
  const std::size_t end = origin_ + held_.size();
  if (end < resume_ + marker.size()) return;
  const std::size_t limit = end - (marker.size() - 1);
  std::size_t run = limit;
  while (run > resume_ && static_cast<unsigned char>(held_[run - 1 - origin_]) >= 0x80) --run;
  resume_ = limit - (limit - run) % 2;
  // Only the block (once begun) or the text from resume_ on is still needed.
  const std::size_t keep = startFound_ ? blockFrom_ : resume_;
  if (keep - origin_ >= held_.size() / 2 && keep > origin_) {
    held_.erase(0, keep - origin_);
    origin_ = keep;
  }
}

}  // namespace raziriz
