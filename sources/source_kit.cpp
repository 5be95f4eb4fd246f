/*
 * Builds page addresses and completes scraped ones, reads one-based items and writes row cells. It
 * also keeps one process-wide set of lists being filled, under one mutex, which ListRunGuard
 * enters and leaves.
 */
#include "sources/source_kit.h"

#include <mutex>
#include <set>
#include <string>

#include "text/unicode_escape.h"

namespace raziriz {

std::string PageAddress(std::string_view siteOrigin, std::string_view pathAndQuery, const SourceOptions& options) {
  std::string_view base = siteOrigin;
  if (!options.baseUrl.empty()) {
    base = options.baseUrl;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  }
  std::string address;
  address.reserve(base.size() + pathAndQuery.size());
  address.append(base);
  address.append(pathAndQuery);
  return address;
}

Text CompleteAddress(AddressCompletion completion, std::string_view address) {
  switch (completion) {
    case AddressCompletion::HttpsColon:
      return "https:" + std::string(address);
    case AddressCompletion::HttpsSlashes:
      return "https://" + std::string(address);
    case AddressCompletion::DecodeEscapes:
      return DecodeUnicodeEscapes(address);
    case AddressCompletion::Unchanged:
      break;
  }
  return Text(address);
}

std::string_view ItemOrEmpty(const TextArray& items, std::size_t oneBasedIndex) {
  // Index 0 and any index past the end both give an empty view; otherwise the view points into
  // items.
  if (oneBasedIndex == 0 || oneBasedIndex > items.size()) return {};
  return items[oneBasedIndex - 1];
}

void WriteCells(PosterList& list, int row, std::initializer_list<Cell> cells) {
  if (row < 0) return;
  for (const Cell& cell : cells) list.SetCell(row, cell.column, cell.text);
}

namespace {

std::mutex& RunningListsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<const PosterList*>& RunningLists() {
  static std::set<const PosterList*> lists;
  return lists;
}

}  // namespace

ListRunGuard::ListRunGuard(const PosterList& list) : list_(&list) {
  std::lock_guard lock(RunningListsMutex());
  // insert reports false when the list is already in the set, so only the first guard holds it,
  // and only that guard erases it later.
  acquired_ = RunningLists().insert(list_).second;
}

ListRunGuard::~ListRunGuard() {
  if (!acquired_) return;
  std::lock_guard lock(RunningListsMutex());
  RunningLists().erase(list_);
}

}  // namespace raziriz
