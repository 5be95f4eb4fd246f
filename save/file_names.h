#pragma once
// File names for saved pictures that every common file system accepts.

#include <cstddef>
#include <string>
#include <string_view>

namespace raziriz {

// The longest file name this program writes, in bytes of UTF-8.
inline constexpr std::size_t kMaxFileNameBytes = 150;

// "jpg", "png", "webp" or "gif" by the picture's first bytes (its magic
// number); "bin" for anything else, the empty picture included.
[[nodiscard]] std::string_view PictureExtension(std::string_view bytes);

// "<platform>-<number>-<title>.<extension>" for a row whose fields are GBK text,
// as a UTF-8 file name that is safe on Linux, macOS and Windows alike: path
// separators, control characters and the characters Windows forbids
// (<>:"/\|?*) become "_"; reserved device names (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, also followed by an extension) get a "_" in front; leading dots,
// dashes and blanks and trailing dots and blanks go; empty fields and their
// dash are left out ("qq-3.jpg" for an untitled row); an empty name becomes
// "picture". The whole name is at most kMaxFileNameBytes, cut on a character
// boundary with the extension kept. `extension` is one of PictureExtension's.
// PictureFileName("qq", "1", "../../x", "jpg") is "qq-1-.._.._x.jpg".
[[nodiscard]] std::string PictureFileName(std::string_view platform, std::string_view number, std::string_view title,
                                          std::string_view extension);

// `fileName` (one of PictureFileName's) with " (n)" before its extension, the
// stem shortened on a character boundary so the result stays within
// kMaxFileNameBytes. NumberedFileName("a.jpg", 2) is "a (2).jpg".
[[nodiscard]] std::string NumberedFileName(std::string_view fileName, int n);

}  // namespace raziriz
