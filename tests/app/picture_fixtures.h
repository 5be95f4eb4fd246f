#pragma once
// Pictures for the preview's tests and benchmarks: two-colour pictures in
// each format, and pictures written byte by byte: PNG chunks, a valid black
// PNG, and the hostile files a remote address may return (decompression bombs
// hidden in text chunks, progressive JPEGs without data).

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

#include <webp/encode.h>
#include <zlib.h>

namespace raziriz::testing {

inline void PutBigEndian(QByteArray& bytes, qsizetype at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * (width - 1 - i))) & 0xFF);
}

inline QByteArray BigEndian(std::uint32_t value, int width) {
  QByteArray bytes(width, '\0');
  PutBigEndian(bytes, 0, value, width);
  return bytes;
}

// zlib's stream of `bytes`, packed as tightly as zlib can.
inline QByteArray Deflate(const QByteArray& bytes) {
  uLongf packedSize = compressBound(static_cast<uLong>(bytes.size()));
  QByteArray packed(static_cast<qsizetype>(packedSize), '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(bytes.constData()),
            static_cast<uLong>(bytes.size()), 9);
  packed.resize(static_cast<qsizetype>(packedSize));
  return packed;
}

// Appends one PNG chunk: length, type, data and CRC.
inline void AppendChunk(QByteArray& png, const char* type, const QByteArray& data) {
  QByteArray chunk = BigEndian(static_cast<std::uint32_t>(data.size()), 4) + QByteArray(type, 4) + data;
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), static_cast<uInt>(chunk.size() - 4));
  png += chunk + BigEndian(static_cast<std::uint32_t>(crc), 4);
}

// A complete, valid black PNG of one bit per pixel: a few kilobytes that
// decode to width x height x 4 bytes. `ancillary` (whole chunks) goes between
// the header and the picture data.
inline QByteArray BlackPng(int width, int height, const QByteArray& ancillary = {}) {
  QByteArray png("\x89PNG\r\n\x1A\n", 8);
  QByteArray header(13, '\0');
  PutBigEndian(header, 0, static_cast<std::uint32_t>(width), 4);
  PutBigEndian(header, 4, static_cast<std::uint32_t>(height), 4);
  header[8] = 1;  // bit depth; colour type 0 (grey), no interlace
  AppendChunk(png, "IHDR", header);
  png += ancillary;
  AppendChunk(png, "IDAT", Deflate(QByteArray(static_cast<qsizetype>(height) * (1 + (width + 7) / 8), '\0')));
  AppendChunk(png, "IEND", {});
  return png;
}

// A black 64 x 32 PNG carrying `count` compressed text chunks (zTXt), each of
// which inflates to `inflated` bytes: 25 chunks of 7.9 MB fit in 193 KB.
inline QByteArray PngWithTextBombs(int count, std::size_t inflated) {
  const QByteArray text = QByteArray("Comment\0\0", 9) + Deflate(QByteArray(static_cast<qsizetype>(inflated), 'a'));
  QByteArray chunks;
  for (int i = 0; i < count; ++i) AppendChunk(chunks, "zTXt", text);
  return BlackPng(64, 32, chunks);
}

// A picture with a red left half and a blue right half.
inline QImage TwoColours(int width, int height, QImage::Format format = QImage::Format_RGB32) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  QPainter(&image).fillRect(0, 0, width / 2, height, Qt::red);
  return image.convertToFormat(format);
}

// `image` in Qt's encoder for `format` ("JPG", "PNG"), quality 90.
inline QByteArray Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 90);
  return bytes;
}

// `source` as a lossless WebP.
inline QByteArray EncodeWebp(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
  std::uint8_t* output = nullptr;
  const std::size_t size =
      WebPEncodeLosslessRGBA(image.constBits(), image.width(), image.height(), static_cast<int>(image.bytesPerLine()), &output);
  QByteArray bytes(reinterpret_cast<const char*>(output), static_cast<qsizetype>(size));
  WebPFree(output);
  return bytes;
}

// A progressive JPEG of width x height pixels, grey (`components` 1) or with
// three full-resolution components, that holds `scans` DC scans of headers
// only, back to back, and then the end marker: the decoder reads every scan
// over the whole picture and finds no data in any. One scan at 7000 x 7000
// with three components is 128 bytes.
inline QByteArray EmptyProgressiveJpeg(int width, int height, int components, int scans) {
  auto segment = [](char marker, const QByteArray& body) {
    return QByteArray("\xFF", 1) + marker + BigEndian(static_cast<std::uint32_t>(body.size() + 2), 2) + body;
  };
  QByteArray jpeg("\xFF\xD8", 2);
  jpeg += segment('\xDB', QByteArray(1, '\0') + QByteArray(64, '\x01'));  // quantisation table 0
  QByteArray frame = QByteArray(1, '\x08') + BigEndian(static_cast<std::uint32_t>(height), 2) +
                     BigEndian(static_cast<std::uint32_t>(width), 2) + QByteArray(1, static_cast<char>(components));
  for (int c = 1; c <= components; ++c) frame += QByteArray(1, static_cast<char>(c)) + QByteArray("\x11\x00", 2);
  jpeg += segment('\xC2', frame);
  // A DC table with one code, "0" for the value 0.
  jpeg += segment('\xC4', QByteArray(1, '\0') + QByteArray(1, '\x01') + QByteArray(15, '\0') + QByteArray(1, '\0'));
  QByteArray scan(1, static_cast<char>(components));
  for (int c = 1; c <= components; ++c) scan += QByteArray(1, static_cast<char>(c)) + QByteArray(1, '\0');
  scan += QByteArray(3, '\0');  // spectral range 0..0, successive approximation 0/0
  const QByteArray header = segment('\xDA', scan);
  for (int i = 0; i < scans; ++i) jpeg += header;
  jpeg += QByteArray("\xFF\xD9", 2);
  return jpeg;
}

}  // namespace raziriz::testing
