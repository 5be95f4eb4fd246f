#pragma once
// Room for pages of megabytes. Filling fresh memory costs a page fault per 4 KB,
// which on a page of 16 MB outweighs the work done on its bytes; where the kernel
// offers transparent huge pages on request, one fault fills 2 MB.

#include <cstddef>
#include <memory>

#include "text/text.h"

namespace raziriz {

// Buffers at least this large are worth the request.
inline constexpr std::size_t kLargeBufferBytes = 4u * 1024 * 1024;

// Asks the kernel to back the whole 2 MB pages inside [data, data + size) with
// huge pages when they are first touched. Does nothing for a range below
// kLargeBufferBytes or where the kernel declines; the contents never change. Use
// it on room that will mostly be written: a touched huge page is held whole.
void PreferHugePages(void* data, std::size_t size);

// Empty bytes with room for `size` (capacity() >= size), huge pages preferred
// for that room.
[[nodiscard]] Bytes BytesWithRoom(std::size_t size);

// `size` bytes of uninitialised room, huge pages preferred.
[[nodiscard]] std::unique_ptr<char[]> LargeBuffer(std::size_t size);

}  // namespace raziriz
