// RegexMatcher over subjects taken from the input: every pattern of the site
// table (and the direct client's charset pattern), patterns taken from the input
// (the work bound must end every search), and sequences of Execute, copies and
// assignments. What every matcher shows (its matches, groups, pattern, CutShort
// and a replacement) must be exactly what a fresh matcher shows after the same
// Execute: results are deterministic, and a copy or an assigned matcher behaves
// as a fresh one that ran its source's last Execute.
//
// Input: one byte of switches (the mode and Execute's flags), then
// - mode 0: a site pattern's number; the rest is the subject;
// - mode 1: a pattern; the rest is the subject;
// - mode 2: a pattern, a first subject, then the calls (pattern and subject
//   picked for each) and the steps (Execute, copy, assignment), read from the
//   end; the rest is the second subject.
// - mode 3: the search of a text that comes piece by piece (StreamedSearch, the
//   default options) against Execute over the whole text, which must agree:
//   a site pattern or one from the input, the length of a run of one byte, that
//   byte and the size of the pieces; the rest is a subject, and the text is the
//   subject, the run and the subject again (the run puts the second subject
//   where windows of the search end).

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sources/site_rules.h"
#include "text/charset.h"
#include "text/regex_matcher.h"

namespace raziriz {
namespace {

// The patterns as the reader runs them: GBK, from the built-in table.
const std::vector<Text>& SitePatterns() {
  static const std::vector<Text> patterns = [] {
    std::vector<Text> out;
    for (const SiteRules& site : BuiltInSites()) {
      for (const PageRules& page : site.pages) {
        for (const std::string* pattern : {&page.pattern, &page.imagePattern, &page.titlePattern}) {
          if (!pattern->empty()) out.push_back(GbkFromUtf8(*pattern));
        }
      }
    }
    out.push_back("<meta.+?charset=[^\\w]?([-\\w]+)");  // the direct client's declared charset
    return out;
  }();
  return patterns;
}

struct Call {
  Text pattern;
  Text subject;
  bool caseSensitive = false;
  bool multiline = true;
  bool global = true;
  bool quoteEscapes = false;
};

// Everything a matcher shows.
struct View {
  bool executed = false;
  bool ok = false;
  int matchCount = 0;
  int subMatchCount = 0;
  bool cutShort = false;
  Text pattern;
  std::vector<Text> pieces;  // match m, then its groups 1 .. count + 1, for m = 0 .. count + 1
  Text replaced;

  bool operator==(const View&) const = default;
};

View Look(const RegexMatcher& matcher, bool executed, bool ok) {
  View view;
  view.executed = executed;
  view.ok = ok;
  view.matchCount = matcher.MatchCount();
  view.subMatchCount = matcher.SubMatchCount();
  view.cutShort = matcher.CutShort();
  view.pattern = matcher.Pattern();
  for (int m = 0; m <= view.matchCount + 1; ++m) {
    view.pieces.push_back(matcher.MatchText(m));
    for (int g = 0; g <= view.subMatchCount + 1; ++g) view.pieces.push_back(matcher.SubMatchText(m, g));
  }
  view.replaced = matcher.Replace("<$1>");
  return view;
}

void PrintView(const char* label, const View& view) {
  std::fprintf(stderr, "%s: executed %d, ok %d, %d matches, %d groups, cut short %d\n", label, view.executed, view.ok,
               view.matchCount, view.subMatchCount, view.cutShort);
  fuzz::PrintEscaped("  pattern", view.pattern);
  fuzz::PrintEscaped("  pieces", view.pieces);
  fuzz::PrintEscaped("  replaced", view.replaced);
}

View Fresh(const Call& call) {
  RegexMatcher matcher;
  const bool ok = matcher.Execute(call.pattern, call.subject, call.caseSensitive, call.multiline, call.global,
                                  call.quoteEscapes);
  return Look(matcher, true, ok);
}

// What holds for any one result, whatever ran before.
void CheckResult(const View& view, const Call& call) {
  if (!view.ok && view.matchCount != 0) fuzz::Mismatch("an invalid pattern gave matches");
  if (view.matchCount < 0 || static_cast<std::size_t>(view.matchCount) > call.subject.size() + 1) {
    fuzz::Mismatch("more matches than starting points");
  }
  for (const Text& piece : view.pieces) {
    if (call.subject.find(piece) == Text::npos) fuzz::Mismatch("a match that is not part of the subject");
  }
}

void ExpectSame(const char* what, const View& got, const View& want) {
  if (got == want) return;
  PrintView("the matcher shows", got);
  PrintView("a fresh matcher shows", want);
  fuzz::Mismatch(what);
}

Call TakeFlags(std::uint8_t switches, Call call) {
  call.caseSensitive = switches & 4;
  call.multiline = !(switches & 8);
  call.global = !(switches & 16);
  call.quoteEscapes = switches & 32;
  return call;
}

void RunOne(const Call& call) {
  fuzz::DescribeInput([&] {
    fuzz::PrintEscaped("pattern", call.pattern);
    fuzz::PrintEscaped("subject", call.subject);
    std::fprintf(stderr, "caseSensitive %d, multiline %d, global %d, quoteEscapes %d\n", call.caseSensitive,
                 call.multiline, call.global, call.quoteEscapes);
  });
  const View first = Fresh(call);
  CheckResult(first, call);
  ExpectSame("a second fresh matcher", Fresh(call), first);
}

void RunSequence(FuzzedDataProvider& input) {
  const Text ownPattern = input.ConsumeRandomLengthString(64);
  const Text firstSubject = input.ConsumeRandomLengthString(2048);
  // The calls and steps come from the end of the input, the second subject is what is left.
  std::vector<Call> calls;
  const int callCount = input.ConsumeIntegralInRange(1, 4);
  std::vector<std::array<std::uint8_t, 2>> callChoices;
  for (int k = 0; k < callCount; ++k) {
    callChoices.push_back({input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>()});
  }
  struct Step {
    int kind;
    std::size_t target;
    std::size_t source;
    std::size_t call;
  };
  std::vector<Step> steps;
  const int stepCount = input.ConsumeIntegralInRange(1, 12);
  for (int s = 0; s < stepCount; ++s) {
    steps.push_back({input.ConsumeIntegralInRange(0, 3), input.ConsumeIntegralInRange<std::size_t>(0, 2),
                     input.ConsumeIntegralInRange<std::size_t>(0, 2),
                     input.ConsumeIntegralInRange<std::size_t>(0, static_cast<std::size_t>(callCount - 1))});
  }
  const Text secondSubject = input.ConsumeRemainingBytesAsString();
  const std::vector<Text>& sitePatterns = SitePatterns();
  for (const auto& [patternChoice, flags] : callChoices) {
    Call call;
    call.pattern = patternChoice % 4 == 0 ? ownPattern : sitePatterns[patternChoice % sitePatterns.size()];
    call.subject = flags & 1 ? secondSubject : firstSubject;
    if (flags & 2) call.subject += secondSubject;
    calls.push_back(TakeFlags(flags, std::move(call)));
  }
  fuzz::DescribeInput([&] {
    for (const Call& call : calls) {
      fuzz::PrintEscaped("call: pattern", call.pattern);
      fuzz::PrintEscaped("  subject", call.subject);
      std::fprintf(stderr, "  caseSensitive %d, multiline %d, global %d, quoteEscapes %d\n", call.caseSensitive,
                   call.multiline, call.global, call.quoteEscapes);
    }
    for (const Step& step : steps) {
      static constexpr const char* kKinds[] = {"Execute", "copy", "assign", "Execute twice"};
      std::fprintf(stderr, "step: %s, matcher %zu, from matcher %zu, call %zu\n", kKinds[step.kind], step.target,
                   step.source, step.call);
    }
  });

  std::map<std::size_t, View> fresh;  // per call
  const auto freshView = [&](std::size_t k) -> const View& {
    auto it = fresh.find(k);
    if (it == fresh.end()) {
      it = fresh.emplace(k, Fresh(calls[k])).first;
      CheckResult(it->second, calls[k]);
    }
    return it->second;
  };
  std::array<std::optional<RegexMatcher>, 3> matchers;
  for (auto& matcher : matchers) matcher.emplace();
  std::array<std::optional<std::size_t>, 3> lastCall;  // the call each matcher's result came from
  std::array<bool, 3> lastOk = {};
  const View untouched = Look(RegexMatcher(), false, false);
  for (const Step& step : steps) {
    RegexMatcher& target = *matchers[step.target];
    switch (step.kind) {
      case 0:
      case 3: {
        const Call& call = calls[step.call];
        for (int run = 0; run < (step.kind == 3 ? 2 : 1); ++run) {
          lastOk[step.target] = target.Execute(call.pattern, call.subject, call.caseSensitive, call.multiline,
                                               call.global, call.quoteEscapes);
        }
        lastCall[step.target] = step.call;
        break;
      }
      case 1: {
        const RegexMatcher copy(*matchers[step.source]);
        matchers[step.target].reset();
        matchers[step.target].emplace(copy);
        lastCall[step.target] = lastCall[step.source];
        lastOk[step.target] = lastOk[step.source];
        break;
      }
      default:
        target = *matchers[step.source];
        lastCall[step.target] = lastCall[step.source];
        lastOk[step.target] = lastOk[step.source];
        break;
    }
    for (std::size_t i = 0; i < matchers.size(); ++i) {
      const bool executed = lastCall[i].has_value();
      const View got = Look(*matchers[i], executed, executed && lastOk[i]);
      ExpectSame("a matcher after a sequence of calls", got, executed ? freshView(*lastCall[i]) : untouched);
    }
  }
}

void RunStreamed(FuzzedDataProvider& input) {
  const auto choice = input.ConsumeIntegral<std::uint8_t>();
  const Text ownPattern = input.ConsumeRandomLengthString(64);
  const std::size_t run = 1024 * input.ConsumeIntegralInRange<std::size_t>(0, 140) +
                          input.ConsumeIntegralInRange<std::size_t>(0, 1023);
  const char fill = static_cast<char>(input.ConsumeIntegralInRange<int>(0x20, 0x7E));
  static constexpr std::array<std::size_t, 4> kPieces = {1, 7, 4096, 65536};
  const std::size_t piece = kPieces[input.ConsumeIntegralInRange<std::size_t>(0, kPieces.size() - 1)];
  const Text subject = input.ConsumeRemainingBytesAsString();
  const std::vector<Text>& sitePatterns = SitePatterns();
  const Text& pattern = choice % 2 == 0 ? ownPattern : sitePatterns[choice / 2 % sitePatterns.size()];
  const Text gbk = subject + Text(run, fill) + subject;
  // The search takes UTF-8 that converts to GBK without loss.
  const std::string utf8 = Utf8FromGbk(gbk);
  const std::optional<std::size_t> gbkLength = LosslessGbkLength(utf8);
  if (!gbkLength || GbkFromUtf8(utf8) != gbk) return;
  fuzz::DescribeInput([&] {
    fuzz::PrintEscaped("pattern", pattern);
    fuzz::PrintEscaped("subject", subject);
    std::fprintf(stderr, "a run of %zu bytes '%c', pieces of %zu\n", run, fill, piece);
  });

  RegexMatcher whole;
  const bool ok = whole.Execute(pattern, gbk);
  StreamedSearch search(pattern);
  for (std::size_t end = 0; end < utf8.size();) {
    end = std::min(utf8.size(), end + piece);
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
    search.Advance(std::string_view(utf8).substr(0, end), 0);
  }
  search.FinishUtf8(utf8, 0, *gbkLength);
  RegexMatcher streamed;
  streamed.Adopt(std::move(search));
  // A streamed result keeps no subject, so it has nothing to replace in.
  View want = Look(whole, true, ok);
  View got = Look(streamed, true, ok);
  want.replaced.clear();
  got.replaced.clear();
  ExpectSame("the search of the text in pieces", got, want);
}

}  // namespace
}  // namespace raziriz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace raziriz;
  FuzzedDataProvider input(data, size);
  const auto switches = input.ConsumeIntegral<std::uint8_t>();
  switch (switches & 3) {
    case 0: {
      const std::vector<Text>& patterns = SitePatterns();
      Call call;
      call.pattern = patterns[input.ConsumeIntegralInRange<std::size_t>(0, patterns.size() - 1)];
      call.subject = input.ConsumeRemainingBytesAsString();
      RunOne(TakeFlags(switches, std::move(call)));
      break;
    }
    case 1: {
      Call call;
      call.pattern = input.ConsumeRandomLengthString(64);
      call.subject = input.ConsumeRemainingBytesAsString();
      RunOne(TakeFlags(switches, std::move(call)));
      break;
    }
    case 2: RunSequence(input); break;
    default: RunStreamed(input); break;
  }
  return 0;
}
