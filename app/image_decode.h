#pragma once
// Decoding poster bytes for the preview box: JPEG (libjpeg-turbo), PNG (libpng)
// and WebP (libwebp), all from memory.

#include <QImage>
#include <QSize>

#include <cstdint>
#include <string_view>

namespace raziriz::app {

// Larger pictures are refused before any pixel memory is allocated: a small file
// can declare a huge picture (a decompression bomb).
inline constexpr std::uint64_t kMaxImagePixels = 50'000'000;

// What one decode may hold beyond the bytes it reads: the picture's pixels plus
// the decoder's own buffers. A progressive JPEG keeps two bytes per pixel and
// component until its last scan, and a file of a hundred bytes can declare a
// picture whose buffers would take hundreds of megabytes.
inline constexpr std::uint64_t kMaxDecodeBytes = std::uint64_t{256} << 20;

// A JPEG of more scans is taken as corrupt: real files have about ten, and every
// scan, even one without data, costs a pass over the whole picture.
inline constexpr int kMaxJpegScans = 100;

// The picture encoded by `bytes`, or a null image for empty bytes, anything that
// is not JPEG, PNG or WebP, truncated or corrupt data, pictures of more than
// kMaxImagePixels, JPEGs of more than kMaxJpegScans scans and JPEGs whose
// decoding would hold more than kMaxDecodeBytes. A JPEG whose data stops at a
// marker before the picture is complete (cut short and followed by an end
// marker, say) is not taken as truncated: it shows the part that came and grey
// where the rest would be, as browsers do; one whose bytes simply run out is.
// PNG text chunks are skipped, never inflated. With a non-empty `fitInto`, a
// JPEG may come back smaller than its full size, but never smaller than it
// needs to be to fill `fitInto` when scaled down keeping its aspect ratio (the
// decoder's own downscaling is cheap).
[[nodiscard]] QImage DecodeImage(std::string_view bytes, QSize fitInto = {});

// The pixel size a JPEG, PNG or WebP declares in its header, read without
// decoding; an empty size for anything else or a header cut short. Says nothing
// about whether the rest decodes.
[[nodiscard]] QSize DeclaredPictureSize(std::string_view bytes);

// The picture scaled smoothly to fit `box` keeping its aspect ratio (larger or
// smaller as needed); a null image when `bytes` do not decode.
[[nodiscard]] QImage PreviewImage(std::string_view bytes, QSize box);

}  // namespace raziriz::app
