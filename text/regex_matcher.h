#pragma once
// Regular expressions over GBK text, PCRE2 underneath.

#include <cstddef>
#include <memory>
#include <string_view>

#include "text/text.h"

namespace raziriz {

// Runs one pattern over one subject and keeps the result of that last run, so
// that callers can read group g of match n. Pattern and subject are GBK; matching
// works on whole characters. Numbers are 1-based; anything out of range reads as
// empty text. A copy, or a matcher assigned another, shares that one's compiled
// pattern and matches and otherwise behaves as a fresh matcher.
class StreamedSearch;

class RegexMatcher {
 public:
  RegexMatcher();
  ~RegexMatcher();
  RegexMatcher(const RegexMatcher& other);
  RegexMatcher& operator=(const RegexMatcher& other);

  // Compiles `pattern` and collects its matches in `subject`. Defaults: case
  // ignored, ^ and $ at line breaks, every match. With `quoteEscapes` each "#引号"
  // in the pattern is a double quote. False (and no matches) for an invalid
  // pattern; true otherwise, also with no match.
  // The work is bounded in PCRE2 match steps, not time, so a subject gives the
  // same matches on any machine: every starting point may take a few hundred
  // steps, and one that needs more is tried again with up to a million; what
  // goes beyond a few hundred steps is paid from budgets of 10 million steps plus
  // 32 per subject byte. A starting point beyond those bounds is skipped and the
  // search goes on at the next character; once the budget for such starting
  // points is spent, the search ends. CutShort() then tells.
  bool Execute(std::string_view pattern, std::string_view subject, bool caseSensitive = false,
               bool multiline = true, bool global = true, bool quoteEscapes = false);

  // Execute over the GBK form of the UTF-8 text `subjectUtf8`, which must
  // convert to GBK without loss (LosslessGbkLength gives `gbkLength`), as a page
  // fetched in UTF-8 often does: PCRE2 searches the UTF-8 text itself, with no
  // GBK copy and no conversion of the page. Matches, CutShort, Replace and the
  // texts read out (GBK, each converted when read) are those of Execute over the
  // converted text. The matcher keeps `subjectUtf8` for reading the texts; once
  // nothing else holds it, a later Execute may reuse its memory.
  bool ExecuteOnUtf8(std::string_view pattern, std::shared_ptr<Text> subjectUtf8, std::size_t gbkLength,
                     bool caseSensitive = false, bool multiline = true, bool global = true,
                     bool quoteEscapes = false);

  // Takes over the result of `search`, which has finished, as the result of the
  // last Execute: its pattern, matches and CutShort, as Execute with the default
  // options over the whole text would have left them. No subject is kept, so
  // Replace gives empty text.
  void Adopt(StreamedSearch&& search);

  // True when the last Execute skipped a starting point that was beyond the work
  // bounds (or stopped on an internal PCRE2 error), so matches may be missing;
  // false before the first Execute.
  [[nodiscard]] bool CutShort() const;

  [[nodiscard]] int MatchCount() const;
  [[nodiscard]] Text MatchText(int matchIndex) const;
  // Empty for a match or group out of range, or a group that took no part.
  [[nodiscard]] Text SubMatchText(int matchIndex, int groupIndex) const;
  // The number of capture groups of the first match; 0 without a match.
  [[nodiscard]] int SubMatchCount() const;
  // The pattern of the last Execute; empty before the first.
  [[nodiscard]] Text Pattern() const;
  // The stored subject with the matches replaced by `replacement` ($1 style
  // group references are honoured); empty before the first Execute.
  [[nodiscard]] Text Replace(std::string_view replacement) const;

 private:
  // Pattern, subject and matches of the last Execute, shared by copies.
  struct Result;
  // Makes a fresh result for `pattern` over `subject` the current one, so that
  // a run failing later leaves its pattern readable and no matches.
  Result& Begin(std::string_view pattern, std::shared_ptr<Text> subject, bool utf8Subject, bool global,
                bool quoteEscapes);
  // Compiles the result's pattern and searches `utf8` (the subject's UTF-8
  // form, `gbkLength` bytes in GBK), leaving UTF-8 offsets; false for an
  // invalid pattern.
  bool CompileAndSearch(Result& result, std::string_view utf8, std::size_t gbkLength, bool caseSensitive,
                        bool multiline);
  std::shared_ptr<const Result> result_;
  // The page's UTF-8 form, kept for the next Execute; copies do not share it.
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
};

// A search of one pattern, as Execute with the default options runs it, through
// a page's text that arrives piece by piece and is never held whole: each
// Advance searches as far as what has come allows and may then forget the text
// before Needed(). The text is UTF-8 that converts to GBK without loss as far
// as it is handed to Advance; its end may instead come as GBK (the page turned
// out not to be lossless there). RegexMatcher::Adopt then takes the result: the
// matches, CutShort and texts the matcher gives over the whole text.
class StreamedSearch {
 public:
  explicit StreamedSearch(std::string_view pattern);  // GBK
  ~StreamedSearch();
  StreamedSearch(StreamedSearch&&) noexcept;
  StreamedSearch& operator=(StreamedSearch&&) noexcept;

  // `text` holds the text's bytes from `origin`, a character boundary, to as
  // far as it has come (ending at a character boundary); it starts at or before
  // Needed().
  void Advance(std::string_view text, std::size_t origin);
  // The first position a later call reads; npos once the search has ended.
  [[nodiscard]] std::size_t Needed() const;
  // Ends the search with the rest of the text: `text` from `origin` to the end,
  // lossless UTF-8 throughout; the whole text has `gbkLength` bytes in GBK.
  void FinishUtf8(std::string_view text, std::size_t origin, std::size_t gbkLength);
  // Ends the search with the rest given as GBK: `gbk` is the GBK form of the
  // text from `origin` to the end; the text before `origin` was lossless and the
  // whole text has `gbkLength` bytes in GBK.
  void FinishGbk(std::string_view gbk, std::size_t origin, std::size_t gbkLength);

 private:
  friend class RegexMatcher;
  struct State;
  std::unique_ptr<State> state_;
};

// The matcher shared by the window-thread sources: made on first use (the window
// program touches it at start, before the window) and destroyed at exit.
RegexMatcher& SharedMatcher();

}  // namespace raziriz
