#pragma once
// Plain iconv, called the simplest way: the whole input in one call. The
// charset targets compare the program's conversions with it.

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace raziriz::fuzz {

struct IconvCloser {
  void operator()(iconv_t cd) const { iconv_close(cd); }
};
using Iconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

inline Iconv OpenIconv(const std::string& from, const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return Iconv{};
  return Iconv{cd};
}

// `data` converted from `from` to `to` in one call (shift state flushed at the
// end), or nothing when the charsets are unknown or any byte fails to convert.
inline std::optional<std::string> ConvertWhole(std::string_view data, const std::string& from,
                                               const std::string& to) {
  Iconv cd = OpenIconv(from, to);
  if (!cd) return std::nullopt;
  std::string out(data.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(data.data());
  std::size_t inLeft = data.size();
  std::size_t used = 0;
  for (bool flushing = false;;) {
    char* outPtr = out.data() + used;
    std::size_t outLeft = out.size() - used;
    const std::size_t rc = flushing ? iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft)
                                    : iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
    const int error = errno;
    used = out.size() - outLeft;
    if (rc == static_cast<std::size_t>(-1)) {
      if (error != E2BIG) return std::nullopt;
      out.resize(out.size() * 2);
      continue;
    }
    if (flushing) break;
    flushing = true;
  }
  out.resize(used);
  return out;
}

// Whether iconv, converting `data` from `from` to `to`, reports input cut inside
// a character (bytes that are not valid in between are stepped over one at a
// time). Some decoders report that for bad bytes before the end as well (glibc's
// GB2312 through a chain of conversions).
inline bool ReportsCutCharacter(std::string_view data, const std::string& from, const std::string& to) {
  Iconv cd = OpenIconv(from, to);
  if (!cd) return false;
  char* in = const_cast<char*>(data.data());
  std::size_t inLeft = data.size();
  std::string out(data.size() * 4 + 16, '\0');
  while (inLeft > 0) {
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    errno = 0;
    if (iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) return false;
    if (errno == EINVAL) return true;
    if (errno != EILSEQ || inLeft == 0) return false;
    ++in;
    --inLeft;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return false;
}

}  // namespace raziriz::fuzz
