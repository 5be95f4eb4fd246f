#include "app/image_decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// libjpeg's headers expect <cstdio> first.
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace raziriz::app {
namespace {

bool TooLarge(std::uint64_t width, std::uint64_t height) {
  return width == 0 || height == 0 || width * height > kMaxImagePixels;
}

bool StartsWith(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

// ---- JPEG ----

// What one decode hands libjpeg: its error manager (first, so that the error
// pointer libjpeg passes around leads back here), its progress monitor and
// where a failure jumps to.
struct JpegHooks {
  jpeg_error_mgr manager;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
};

[[noreturn]] void JpegFail(j_common_ptr decoder) {
  std::longjmp(reinterpret_cast<JpegHooks*>(decoder->err)->jump, 1);
}

// libjpeg only warns about data that ends early and fills the rest with grey;
// a truncated poster is treated as undecodable instead. Other warnings are
// ignored, as are traces: stray bytes between markers (common in real files) and
// data that stops at a marker, whose missing part stays grey.
void JpegMessage(j_common_ptr decoder, int level) {
  if (level < 0 && decoder->err->msg_code == JWRN_JPEG_EOF) JpegFail(decoder);
}

// Called before each row of every scan is read: a scan beyond the limit ends
// the decode before its pass over the picture.
void JpegProgress(j_common_ptr decoder) {
  if (decoder->is_decompressor && reinterpret_cast<j_decompress_ptr>(decoder)->input_scan_number > kMaxJpegScans) {
    JpegFail(decoder);
  }
}

void JpegSilence(j_common_ptr) {}

// The libjpeg scale M/8 (M in 1, 2, 4, 8: the fast paths) that keeps the picture
// at least as large as it will be shown in `fit`.
unsigned JpegScale(unsigned width, unsigned height, QSize fit) {
  if (fit.isEmpty()) return 8;
  const double needed =
      std::min(static_cast<double>(fit.width()) / width, static_cast<double>(fit.height()) / height);
  for (unsigned m : {1u, 2u, 4u}) {
    if (m / 8.0 >= needed) return m;
  }
  return 8;
}

// Everything between setjmp and a possible longjmp lives in the caller's frame
// (decoder, image) or is trivially destructible, so the jump skips no destructor.
bool RunJpeg(jpeg_decompress_struct& decoder, JpegHooks& hooks, std::string_view bytes, QSize fit,
             QImage& image) {
  if (setjmp(hooks.jump)) return false;
  jpeg_create_decompress(&decoder);
  decoder.progress = &hooks.progress;  // after the creation, which clears it
  jpeg_mem_src(&decoder, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK) return false;
  if (TooLarge(decoder.image_width, decoder.image_height)) return false;
  // Writing B, G, R, X bytes fills a 32-bit Qt image directly (little-endian).
  decoder.out_color_space = JCS_EXT_BGRX;
  decoder.scale_num = JpegScale(decoder.image_width, decoder.image_height, fit);
  decoder.scale_denom = 8;
  decoder.dct_method = JDCT_ISLOW;
  // The decoder's buffers may take what the pixels leave. A progressive
  // picture's coefficients that do not fit end the decode before any scan is
  // read: there is no backing store to spill them to.
  jpeg_calc_output_dimensions(&decoder);
  const std::uint64_t pixelBytes = std::uint64_t{decoder.output_width} * decoder.output_height * 4;
  decoder.mem->max_memory_to_use = static_cast<long>(kMaxDecodeBytes - pixelBytes);
  jpeg_start_decompress(&decoder);
  image = QImage(static_cast<int>(decoder.output_width), static_cast<int>(decoder.output_height),
                 QImage::Format_RGB32);
  if (image.isNull()) return false;
  while (decoder.output_scanline < decoder.output_height) {
    JSAMPROW row = image.scanLine(static_cast<int>(decoder.output_scanline));
    jpeg_read_scanlines(&decoder, &row, 1);
  }
  jpeg_finish_decompress(&decoder);
  return true;
}

QImage DecodeJpeg(std::string_view bytes, QSize fit) {
  jpeg_decompress_struct decoder{};
  JpegHooks hooks{};
  decoder.err = jpeg_std_error(&hooks.manager);
  hooks.manager.error_exit = &JpegFail;
  hooks.manager.emit_message = &JpegMessage;
  hooks.manager.output_message = &JpegSilence;
  hooks.progress.progress_monitor = &JpegProgress;
  QImage image;
  const bool ok = RunJpeg(decoder, hooks, bytes, fit, image);
  jpeg_destroy_decompress(&decoder);
  return ok ? image : QImage();
}

// ---- PNG ----

struct PngInput {
  std::string_view bytes;
  std::size_t offset = 0;
};

void PngRead(png_structp png, png_bytep out, png_size_t count) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (count > input->bytes.size() - input->offset) png_error(png, "truncated");
  std::memcpy(out, input->bytes.data() + input->offset, count);
  input->offset += count;
}

[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarn(png_structp, png_const_charp) {}

struct PngDecoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngDecoder() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngFail, &PngWarn);
    if (png != nullptr) info = png_create_info_struct(png);
  }
  ~PngDecoder() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;
};

// As with JPEG: the image and the row table belong to the caller's frame.
bool RunPng(PngDecoder& decoder, PngInput& input, QImage& image, std::vector<png_bytep>& rows) {
  png_structp png = decoder.png;
  png_infop info = decoder.info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &input, &PngRead);
  png_set_user_limits(png, 1'000'000, 1'000'000);
  png_set_chunk_malloc_max(png, 8'000'000);
  // Text is of no use to a preview, and each compressed text chunk may inflate
  // to megabytes: text chunks are skipped without being inflated, and few
  // other ancillary chunks are kept.
  static constexpr png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
  png_set_chunk_cache_max(png, 128);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (TooLarge(width, height)) return false;

  // Everything becomes 8-bit B, G, R, A (or X) bytes: a 32-bit Qt image.
  const int colorType = png_get_color_type(png, info);
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) return false;

  image = QImage(static_cast<int>(width), static_cast<int>(height),
                 alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) return false;
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.scanLine(static_cast<int>(y));
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return true;
}

QImage DecodePng(std::string_view bytes) {
  PngDecoder decoder;
  if (decoder.info == nullptr) return {};
  PngInput input{bytes};
  QImage image;
  std::vector<png_bytep> rows;
  return RunPng(decoder, input, image, rows) ? image : QImage();
}

// ---- WebP ----

QImage DecodeWebp(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int width = 0;
  int height = 0;
  if (!WebPGetInfo(data, bytes.size(), &width, &height) || TooLarge(width, height)) return {};
  QImage image(width, height, QImage::Format_RGBA8888);
  if (image.isNull()) return {};
  if (WebPDecodeRGBAInto(data, bytes.size(), image.bits(), static_cast<std::size_t>(image.sizeInBytes()),
                         static_cast<int>(image.bytesPerLine())) == nullptr) {
    return {};
  }
  return image;
}

// ---- Declared sizes ----

unsigned BigEndianAt(std::string_view bytes, std::size_t at, int width) {
  unsigned value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The frame header's size: the segments after the start marker are walked up
// to the first start-of-frame marker (C0 to CF but for C4, C8 and CC, which are
// tables and an extension).
QSize JpegDeclaredSize(std::string_view bytes) {
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != '\xFF') return {};
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const unsigned length = BigEndianAt(bytes, at + 2, 2);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (length < 7 || at + 9 > bytes.size()) return {};
      return {static_cast<int>(BigEndianAt(bytes, at + 7, 2)), static_cast<int>(BigEndianAt(bytes, at + 5, 2))};
    }
    if (length < 2) return {};
    at += 2 + length;
  }
  return {};
}

bool IsJpeg(std::string_view bytes) { return StartsWith(bytes, "\xFF\xD8\xFF"); }
bool IsPng(std::string_view bytes) { return StartsWith(bytes, "\x89PNG\r\n\x1A\n"); }
bool IsWebp(std::string_view bytes) {
  return bytes.size() >= 12 && StartsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP";
}

}  // namespace

QImage DecodeImage(std::string_view bytes, QSize fitInto) {
  if (IsJpeg(bytes)) return DecodeJpeg(bytes, fitInto);
  if (IsPng(bytes)) return DecodePng(bytes);
  if (IsWebp(bytes)) return DecodeWebp(bytes);
  return {};
}

QSize DeclaredPictureSize(std::string_view bytes) {
  if (IsJpeg(bytes)) return JpegDeclaredSize(bytes);
  // The header chunk comes first: width and height after the signature, the
  // chunk's length and its type.
  if (IsPng(bytes) && bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR") {
    const unsigned width = BigEndianAt(bytes, 16, 4);
    const unsigned height = BigEndianAt(bytes, 20, 4);
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return {};
    return {static_cast<int>(width), static_cast<int>(height)};
  }
  if (IsWebp(bytes)) {
    int width = 0;
    int height = 0;
    if (WebPGetInfo(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &width, &height)) {
      return {width, height};
    }
  }
  return {};
}

QImage PreviewImage(std::string_view bytes, QSize box) {
  const QImage image = DecodeImage(bytes, box);
  if (image.isNull() || box.isEmpty()) return image;
  return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace raziriz::app
