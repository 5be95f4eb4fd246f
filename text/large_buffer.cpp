#include "text/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace raziriz {

void PreferHugePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  if (data == nullptr || size < kLargeBufferBytes) return;
  constexpr std::uintptr_t kHugePage = 2u * 1024 * 1024;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  // A refusal (no huge page support, or another kernel setting) leaves the
  // memory as it was, which is correct, only slower to fill.
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

Bytes BytesWithRoom(std::size_t size) {
  Bytes bytes;
  bytes.reserve(size);
  PreferHugePages(bytes.data(), bytes.capacity());
  return bytes;
}

std::unique_ptr<char[]> LargeBuffer(std::size_t size) {
  auto buffer = std::make_unique_for_overwrite<char[]>(size);
  PreferHugePages(buffer.get(), size);
  return buffer;
}

}  // namespace raziriz
