/*
 * Keeps a source's rows in order, as written: AppendRow adds an empty row and returns its
 * zero-based index, and SetCell fills one of the four known columns.
 */
#include "sources/collecting_list.h"

#include "sources/source_kit.h"

namespace raziriz {

void CollectingList::Clear() { rows_.clear(); }

int CollectingList::AppendRow() {
  rows_.emplace_back();
  return static_cast<int>(rows_.size()) - 1;
}

void CollectingList::SetCell(int row, int column, std::string_view text) {
  // A row index AppendRow never handed out is dropped.
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
  PosterRow& target = rows_[static_cast<std::size_t>(row)];
  switch (column) {
    case kNumberColumn: target.number = Text(text); break;
    case kPlatformColumn: target.platform = Text(text); break;
    case kTitleColumn: target.title = Text(text); break;
    case kImageColumn: target.imageUrl = Text(text); break;
    default: break;
  }
}

}  // namespace raziriz
