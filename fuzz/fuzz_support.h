#pragma once
// What the fuzz targets share: reporting a disagreement between the code and a
// target's own reference, and the switch that lets a long run look past rules
// that are known to be changing.

#include <cstdio>
#include <cstdlib>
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

// RAZIRIZ_FUZZ_OLD_RULES=1 makes a target also accept what the code did before
// a pending change of rule (each target names the rules it knows). Off by
// default: the references follow the rules as they are meant to be.
inline bool AcceptOldRules() {
  static const bool accept = [] {
    const char* value = std::getenv("RAZIRIZ_FUZZ_OLD_RULES");
    return value != nullptr && *value != '\0' && *value != '0';
  }();
  return accept;
}

}  // namespace raziriz::fuzz
