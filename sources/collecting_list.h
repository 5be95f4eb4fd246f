#pragma once
// A poster list that only collects its rows: what the command line prints, and
// what tests and benchmarks read back.

#include <string_view>
#include <vector>

#include "sources/poster_list.h"

namespace raziriz {

// Keeps the rows written into it in order; cells outside the four columns of a
// site list, and writes to rows that do not exist, are ignored. One thread at a time.
class CollectingList final : public PosterList {
 public:
  void Clear() override;
  int AppendRow() override;
  void SetCell(int row, int column, std::string_view text) override;

  // The rows as they stand (GBK).
  [[nodiscard]] const std::vector<PosterRow>& rows() const { return rows_; }

 private:
  std::vector<PosterRow> rows_;
};

}  // namespace raziriz
