/*
 * Formats poster rows for standard output, either as tab-separated lines or as a JSON array,
 * converting each GBK field to UTF-8 first. The lines keep one row per line by flattening tabs and
 * line breaks inside fields. The JSON escapes quotes, backslashes and control characters, and it
 * replaces any byte that does not start a valid UTF-8 sequence, so the array parses even when
 * conversion leaves bad bytes.
 */
#include "cli/row_output.h"

#include <cstdio>

#include "text/charset.h"

namespace raziriz::cli {
namespace {

// A field made safe for one line: a tab, a CR LF pair, a lone CR or a lone LF
// each becomes one space.
std::string OneLine(std::string_view utf8) {
  std::string line;
  line.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    // A CR just before an LF is dropped, so the LF alone makes the single space: "a\r\nb" gives "a
    // b".
    if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    line += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
  }
  return line;
}

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t Utf8SequenceLength(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // The range allowed for the second byte; some lead bytes narrow it below to refuse overlong
  // forms, surrogates and code points above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0, a second byte below A0 would be an overlong form of a shorter sequence.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input counts as invalid.
  if (s.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// A JSON string literal of `utf8`; bytes that are not valid UTF-8 become U+FFFD
// so the output always parses.
std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  while (!utf8.empty()) {
    const unsigned char c = static_cast<unsigned char>(utf8[0]);
    const std::size_t length = Utf8SequenceLength(utf8);
    // Only the first bad byte is replaced, then the scan resumes at the next one: "\xC3A" gives
    // U+FFFD followed by "A", since 'A' is no continuation byte.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      utf8.remove_prefix(1);
      continue;
    }
    if (length > 1) {
      out.append(utf8.substr(0, length));
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
    utf8.remove_prefix(length);
  }
  out += '"';
  return out;
}

}  // namespace

std::string RowLines(const std::vector<PosterRow>& rows) {
  std::string out;
  for (const PosterRow& row : rows) {
    out += OneLine(Utf8FromGbk(row.number));
    out += '\t';
    out += OneLine(Utf8FromGbk(row.platform));
    out += '\t';
    out += OneLine(Utf8FromGbk(row.title));
    out += '\t';
    out += OneLine(Utf8FromGbk(row.imageUrl));
    out += '\n';
  }
  return out;
}

std::string RowsJson(const std::vector<PosterRow>& rows, std::span<const RowFile> files) {
  std::string out = "[";
  bool first = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PosterRow& row = rows[i];
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += "{\"number\": " + JsonString(Utf8FromGbk(row.number));
    out += ", \"platform\": " + JsonString(Utf8FromGbk(row.platform));
    out += ", \"title\": " + JsonString(Utf8FromGbk(row.title));
    out += ", \"imageUrl\": " + JsonString(Utf8FromGbk(row.imageUrl));
    // A `files` shorter than `rows`, or empty when nothing was downloaded, leaves the later
    // objects with neither a file nor an error key.
    if (i < files.size()) {
      const RowFile& file = files[i];
      out += file.file.empty() ? ", \"error\": " + JsonString(file.error) : ", \"file\": " + JsonString(file.file);
    }
    out += "}";
  }
  // With no rows `first` is still true, so the result is "[]\n".
  out += first ? "]\n" : "\n]\n";
  return out;
}

}  // namespace raziriz::cli
