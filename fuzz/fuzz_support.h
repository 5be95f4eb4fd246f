#pragma once
// What the fuzz targets share: reporting a disagreement between the code and a
// target's own reference.

#include <cstdio>
#include <functional>
#include <sanitizer/common_interface_defs.h>
#include <string_view>
#include <vector>

namespace raziriz::fuzz {

// Prints `text` with every byte outside printable ASCII as \xNN, so that GBK,
// CR LF and zero bytes stay readable in a report.
inline void PrintEscaped(const char* label, std::string_view text) {
  std::fprintf(stderr, "%s (%zu bytes): \"", label, text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
      std::fputc(byte, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", byte);
    }
  }
  std::fputs("\"\n", stderr);
}

inline void PrintEscaped(const char* label, const std::vector<std::string>& texts) {
  std::fprintf(stderr, "%s: %zu members\n", label, texts.size());
  for (const auto& text : texts) PrintEscaped("  ", text);
}

// Prints the arguments the current input was cut into.
inline std::function<void()> gDescribeInput;

// Sets what a report prints about the current input: after a mismatch and after
// any sanitizer report.
inline void DescribeInput(std::function<void()> describe) {
  static const bool registered = [] {
    __sanitizer_set_death_callback([] {
      if (gDescribeInput) gDescribeInput();
    });
    return true;
  }();
  (void)registered;
  gDescribeInput = std::move(describe);
}

// Stops the run as a crash, so that libFuzzer keeps the input that caused it.
[[noreturn]] inline void Mismatch(const char* what) {
  std::fprintf(stderr, "MISMATCH: %s\n", what);
  if (gDescribeInput) gDescribeInput();
  __builtin_trap();
}

}  // namespace raziriz::fuzz
