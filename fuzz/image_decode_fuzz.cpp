// The preview's decoders (DecodeImage and PreviewImage: JPEG, PNG, WebP) over
// bytes taken from the input: no crash, no sanitizer report, no time-out, and a
// result within the stated bounds. A decoded picture has at most
// kMaxImagePixels pixels and is the same when decoded again; decoded to fit a
// box it is no larger than the full picture, and no smaller than the full
// picture scaled down into the box (a pixel of rounding allowed); the preview
// comes exactly when the picture decodes for its box, and fits into the box.
//
// Input: one byte of switches and the box's width and height; the rest is the
// picture. With the "format" switch the bytes after a magic number picked by
// the switches, so that most inputs reach a decoder.

#include <fuzzer/FuzzedDataProvider.h>

#include <QImage>
#include <QSize>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/image_decode.h"
#include "fuzz/fuzz_support.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) raziriz::fuzz::Mismatch(what);
}

constexpr std::string_view kMagic[] = {
    std::string_view("\xFF\xD8\xFF", 3),
    std::string_view("\x89PNG\r\n\x1A\n", 8),
    std::string_view("RIFF\0\0\0\0WEBPVP8 ", 16),
    std::string_view("RIFF\0\0\0\0WEBPVP8L", 16),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace raziriz;
  FuzzedDataProvider input(data, size);
  const auto switches = input.ConsumeIntegral<std::uint8_t>();
  const QSize box(input.ConsumeIntegralInRange(1, 400), input.ConsumeIntegralInRange(1, 400));
  std::string bytes = input.ConsumeRemainingBytesAsString();
  if (switches & 1) bytes.insert(0, kMagic[(switches >> 1) % std::size(kMagic)]);
  fuzz::DescribeInput([&] {
    std::fprintf(stderr, "box %dx%d, %zu bytes\n", box.width(), box.height(), bytes.size());
  });

  const QImage full = app::DecodeImage(bytes);
  if (!full.isNull()) {
    Check(static_cast<std::uint64_t>(full.width()) * static_cast<std::uint64_t>(full.height()) <= app::kMaxImagePixels,
          "a picture over the pixel limit");
    Check(app::DecodeImage(bytes) == full, "a picture decoded again differs");
  }
  const QImage fitted = app::DecodeImage(bytes, box);
  // A JPEG too large to decode whole may still decode scaled down into the box.
  if (!fitted.isNull() && !full.isNull()) {
    Check(fitted.width() <= full.width() && fitted.height() <= full.height(), "a fitted picture larger than it is");
    const double scale = std::min({1.0, static_cast<double>(box.width()) / full.width(),
                                   static_cast<double>(box.height()) / full.height()});
    Check(fitted.width() + 1 >= static_cast<int>(full.width() * scale) &&
              fitted.height() + 1 >= static_cast<int>(full.height() * scale),
          "a fitted picture smaller than its box needs");
  }
  const QImage preview = app::PreviewImage(bytes, box);
  Check(preview.isNull() == fitted.isNull(), "a preview without a picture, or a picture without a preview");
  if (!preview.isNull()) {
    Check(preview.width() <= box.width() && preview.height() <= box.height(), "a preview larger than its box");
  }
  return 0;
}
