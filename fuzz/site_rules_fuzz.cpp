// The rules-file reader (ReadSiteRules) on documents taken from the input: it
// never crashes or throws, and gives either a table or one message (one line,
// naming the file), never both. A table it accepts prints (SiteRulesJson) as
// valid UTF-8 and reads back from its print to the same table, which prints the
// same again.
//
// Input: one byte of switches. Without the "edit" switch the rest is the
// document. With it, the document is the built-in table's print of one site
// (its number follows), changed by edits read from the rest: each a position, a
// length to cut there and the bytes to put in, so that most documents stay close
// to a valid one.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/plain_iconv.h"
#include "sources/site_rules.h"
#include "sources/site_rules_json.h"

namespace raziriz {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) fuzz::Mismatch(what);
}

}  // namespace
}  // namespace raziriz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace raziriz;
  FuzzedDataProvider input(data, size);
  const auto switches = input.ConsumeIntegral<std::uint8_t>();
  const SiteTable& base = BuiltInSites();
  std::string document;
  if (switches & 1) {
    const SiteRules& site = base[input.ConsumeIntegralInRange<std::size_t>(0, base.size() - 1)];
    document = SiteRulesJson(SiteTable{site});
    while (input.remaining_bytes() > 0) {
      const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, document.size());
      const std::size_t cut = input.ConsumeIntegralInRange<std::size_t>(0, 8);
      document.replace(at, cut, input.ConsumeRandomLengthString(16));
    }
  } else {
    document = input.ConsumeRemainingBytesAsString();
  }
  fuzz::DescribeInput([&] { fuzz::PrintEscaped("document", document); });

  const SiteRulesRead read = ReadSiteRules(document, "fuzz.json", base);
  if (!read.table) {
    fuzz::DescribeInput([&] {
      fuzz::PrintEscaped("document", document);
      fuzz::PrintEscaped("message", read.error);
    });
    Check(read.error.starts_with("fuzz.json: "), "a refusal's message does not name the file");
    Check(read.error.find('\n') == std::string::npos, "a refusal's message is more than one line");
    Check(fuzz::ConvertWhole(read.error, "UTF-8", "UTF-32LE").has_value(), "a refusal's message is not UTF-8");
    return 0;
  }
  Check(read.error.empty(), "a table and a message");
  Check(read.table->size() == base.size(), "the table lost or gained sites");
  const std::string printed = SiteRulesJson(*read.table);
  fuzz::DescribeInput([&] {
    fuzz::PrintEscaped("document", document);
    fuzz::PrintEscaped("printed", printed);
  });
  Check(fuzz::ConvertWhole(printed, "UTF-8", "UTF-32LE").has_value(), "the print is not UTF-8");
  const SiteRulesRead again = ReadSiteRules(printed, "again.json", base);
  if (!again.table) {
    fuzz::PrintEscaped("message", again.error);
    fuzz::Mismatch("an accepted table's print is refused");
  }
  Check(*again.table == *read.table, "an accepted table's print reads back to another table");
  Check(SiteRulesJson(*again.table) == printed, "an accepted table prints otherwise the second time");
  return 0;
}
