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

// One converter from `from` to `to`, opened once and reset before each use: for
// a reference that converts many small pieces between the same two charsets.
class CachedIconv {
 public:
  CachedIconv(const std::string& from, const std::string& to) : cd_(OpenIconv(from, to)) {}

  // `data` converted in one call with the shift state flushed, or nothing when
  // any byte fails to convert (or the charsets are unknown).
  std::optional<std::string> Convert(std::string_view data) {
    if (!cd_) return std::nullopt;
    iconv(cd_.get(), nullptr, nullptr, nullptr, nullptr);
    std::string out(data.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(data.data());
    std::size_t inLeft = data.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd_.get(), &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
    if (iconv(cd_.get(), nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  Iconv cd_;
};

}  // namespace raziriz::fuzz
