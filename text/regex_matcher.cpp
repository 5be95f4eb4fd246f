#define PCRE2_CODE_UNIT_WIDTH 8
#include "text/regex_matcher.h"

#include <pcre2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/bytes.h"
#include "text/charset.h"
#include "text/gbk_tables.h"
#include "text/large_buffer.h"

namespace raziriz {
namespace {

// Work bounds for one Execute, counted in PCRE2's match steps (the unit of its
// match limit) so that a page gives the same matches on any machine and under
// any load. A pattern that backtracks catastrophically on a hostile page must end
// quickly rather than hang the window or a worker.
//
// PCRE2 counts its limits afresh at every starting point. The search runs in
// windows of starting points, each starting point allowed kStartSteps, which
// ordinary matches stay well under. A window that hits that limit is halved
// until the one starting point behind it is found; that starting point is tried
// again with 32 times the steps, and again, up to kMatchLimit (a tenth of PCRE2's
// default still lets a lazy ".*?" run a million characters to its terminator).
// Every call that hits a limit is paid, at the limit it ran with, from one of two
// budgets of kBudgetSteps plus kBudgetStepsPerByte per subject byte: one for the
// retries, one for the windows (so that a few retries cannot leave nothing for
// the many cheap starting points after them). A starting point that still hits a
// limit, or whose retry the budget cannot pay, is skipped and the search goes on
// at the next character, in a window of its own that grows back while nothing
// hits the limit; once the window budget is spent, the search ends.
constexpr std::uint32_t kStartSteps = 512;
constexpr std::uint32_t kStepGrowth = 32;
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint64_t kBudgetSteps = 10'000'000;
constexpr std::uint64_t kBudgetStepsPerByte = 32;
constexpr std::size_t kJitStackMin = 32 * 1024;
constexpr std::size_t kJitStackMax = 1024 * 1024;
// Starting points per window (in UTF-8 bytes): fewer calls into PCRE2 for wider
// windows, less to search again when one has to be halved.
constexpr std::size_t kStartWindow = 64 * 1024;

constexpr char32_t kReplacementChar = 0xFFFD;
constexpr std::size_t kLargestKeptBuffer = 32 * 1024 * 1024;

// GBK double-byte characters as UTF-8, from the program's own GBK tables so that
// matching agrees with every other conversion (the table is made with them when
// the program is built). Each entry holds up to three UTF-8 bytes in its low
// bytes and their count in the top byte; 0 marks a second byte that cannot
// follow the lead byte. A pair that GBK leaves unassigned reads as U+FFFD.
class GbkTable {
 public:
  // The entry for the character starting with `lead` (0x80 or more) and `trail`.
  [[nodiscard]] std::uint32_t Entry(unsigned char lead, unsigned char trail) const {
    return gbk_tables::kUtf8Entries[(lead - 0x80u) * 256 + trail];
  }

  // `c` is a BMP character at or above 0x80: two or three UTF-8 bytes.
  static constexpr std::uint32_t Encode(char32_t c) {
    char bytes[4] = {};
    const auto length = static_cast<std::uint32_t>(AppendUtf8(bytes, c) - bytes);
    std::uint32_t entry = 0;
    for (int k = 2; k >= 0; --k) entry = (entry << 8) | static_cast<unsigned char>(bytes[k]);
    return entry | (length << 24);
  }

};

const GbkTable& Table() {
  static const GbkTable table;
  return table;
}

// One non-ASCII GBK character at `p`: its UTF-8 entry and its length in GBK. A
// byte that starts no character reads as U+FFFD on its own.
inline std::pair<std::uint32_t, std::size_t> DecodeGbk(const GbkTable& table, const unsigned char* p,
                                                       const unsigned char* end) {
  constexpr std::uint32_t kReplacement = GbkTable::Encode(kReplacementChar);
  if (p + 1 < end) {
    if (const std::uint32_t entry = table.Entry(p[0], p[1])) return {entry, 2};
  }
  return {kReplacement, 1};
}

// A place where both texts are at the same character boundary. The conversion
// leaves one at least every kCheckpointSpacing UTF-8 bytes (at the first
// non-ASCII character after that many), so that a UTF-8 offset maps back to GBK
// by a short walk from the checkpoint before it; a few kilobytes of them serve a
// page of megabytes.
struct Checkpoint {
  std::size_t utf8, gbk;
};
constexpr std::size_t kCheckpointSpacing = 4096;

// A buffer that can be kept from one conversion to the next, so that a matcher
// running page after page does not fault in fresh memory every time.
struct Utf8Buffer {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
  std::size_t written = 0;  // the most of `data` any conversion wrote: what it holds in memory
  std::vector<Checkpoint> checkpoints;

  char* Reserve(std::size_t size) {
    if (capacity < size) {
      data = LargeBuffer(size);
      capacity = size;
      written = 0;
    }
    return data.get();
  }
};

// GBK text as UTF-8 for PCRE2, with the checkpoints that map offsets back. Bytes
// that are not GBK read as U+FFFD, so the UTF-8 is always valid. `data` lives in
// the buffer passed to ToUtf8.
struct Utf8Text {
  const char* data = nullptr;
  std::size_t size = 0;
  const std::vector<Checkpoint>* checkpoints = nullptr;
};

// The length of the run of ASCII bytes at `p`, counting at most `limit`.
inline std::size_t AsciiRunLength(const unsigned char* p, std::size_t limit) {
  std::size_t n = 0;
  // Eight bytes at a time while none has its high bit set.
  while (limit - n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p + n, 8);
    if (word & 0x8080808080808080ULL) break;
    n += 8;
  }
  while (n < limit && p[n] < 0x80) ++n;
  return n;
}

// Writes the UTF-8 reading of GBK text into a buffer with room for it.
class Utf8Writer {
 public:
  explicit Utf8Writer(char* base) : base_(base), at_(base) {}
  void Ascii(const unsigned char* p, std::size_t n) {
    std::memcpy(at_, p, n);
    at_ += n;
  }
  // `entry`: a GbkTable entry, UTF-8 bytes in its low bytes.
  void Character(std::uint32_t entry) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at_, &entry, 4);  // the UTF-8 bytes come first, the count is overwritten later
    } else {
      for (int k = 0; k < 3; ++k) at_[k] = static_cast<char>((entry >> (8 * k)) & 0xFF);
    }
    at_ += entry >> 24;
  }
  [[nodiscard]] std::size_t Size() const { return static_cast<std::size_t>(at_ - base_); }

 private:
  char* base_;
  char* at_;
};

// Reads `gbk` character by character into `out` and sets the checkpoints.
void ReadGbk(std::string_view gbk, Utf8Writer& out, std::vector<Checkpoint>& checkpoints) {
  checkpoints.clear();
  checkpoints.push_back({0, 0});
  const GbkTable& table = Table();
  const auto* in = reinterpret_cast<const unsigned char*>(gbk.data());
  const auto* end = in + gbk.size();
  const auto* p = in;
  while (p < end) {
    const std::size_t ascii = AsciiRunLength(p, static_cast<std::size_t>(end - p));
    out.Ascii(p, ascii);
    p += ascii;
    while (p < end && *p >= 0x80) {
      if (out.Size() - checkpoints.back().utf8 >= kCheckpointSpacing) {
        checkpoints.push_back({out.Size(), static_cast<std::size_t>(p - in)});
      }
      const auto [entry, length] = DecodeGbk(table, p, end);
      out.Character(entry);
      p += length;
    }
  }
}

Utf8Text ToUtf8(std::string_view gbk, Utf8Buffer& buffer) {
  // A GBK character of one or two bytes needs at most three UTF-8 bytes; one
  // spare byte because table entries are written four bytes at a time.
  Utf8Writer writer(buffer.Reserve(gbk.size() * 3 + 4));
  ReadGbk(gbk, writer, buffer.checkpoints);
  buffer.written = std::max(buffer.written, writer.Size());
  return Utf8Text{buffer.data.get(), writer.Size(), &buffer.checkpoints};
}

// Maps UTF-8 offsets that lie on character boundaries to GBK offsets, in place;
// PCRE2_UNSET stays as it is. The offsets are visited in increasing order, so
// the walk from one to the next goes forward, starting at the checkpoint before
// an offset when that lies ahead.
void MapToGbk(const Utf8Text& text, std::string_view gbk, std::vector<std::size_t>& offsets) {
  std::vector<std::size_t> order;
  order.reserve(offsets.size());
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    if (offsets[k] != PCRE2_UNSET) order.push_back(k);
  }
  // Matches come in subject order, so this is nearly sorted already.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
  const std::vector<Checkpoint>& checkpoints = *text.checkpoints;
  const auto* const base = reinterpret_cast<const unsigned char*>(gbk.data());
  const auto* const end = base + gbk.size();
  const GbkTable& table = Table();
  std::size_t u = 0, g = 0;  // a character boundary in both texts
  for (const std::size_t k : order) {
    const std::size_t offset = offsets[k];
    if (offset > u && offset - u >= kCheckpointSpacing) {
      const auto after = std::upper_bound(checkpoints.begin(), checkpoints.end(), offset,
                                          [](std::size_t o, const Checkpoint& c) { return o < c.utf8; });
      const Checkpoint& before = *std::prev(after);  // the first checkpoint is at 0
      if (before.utf8 > u) {
        u = before.utf8;
        g = before.gbk;
      }
    }
    while (u < offset) {
      if (base[g] < 0x80) {
        // ASCII is the same in both texts.
        const std::size_t run = AsciiRunLength(base + g, std::min(offset - u, gbk.size() - g));
        u += run;
        g += run;
        continue;
      }
      const auto [entry, length] = DecodeGbk(table, base + g, end);
      u += entry >> 24;
      g += length;
    }
    offsets[k] = g;
  }
}

// Whether a pcre2_match result says a starting point went beyond a bound.
bool IsLimitHit(int rc) {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
         rc == PCRE2_ERROR_JIT_STACKLIMIT;
}

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct JitStackDeleter {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;
using MatchContext = std::unique_ptr<pcre2_match_context, MatchContextDeleter>;
using CompileContext = std::unique_ptr<pcre2_compile_context, CompileContextDeleter>;
using JitStack = std::unique_ptr<pcre2_jit_stack, JitStackDeleter>;

// A match context with the work bounds, owning its JIT stack.
struct BoundedContext {
  MatchContext context;
  JitStack jitStack;

  BoundedContext() : context(pcre2_match_context_create(nullptr)) {
    if (!context) return;
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_depth_limit(context.get(), kDepthLimit);
    jitStack.reset(pcre2_jit_stack_create(kJitStackMin, kJitStackMax, nullptr));
    if (jitStack) pcre2_jit_stack_assign(context.get(), nullptr, jitStack.get());
  }
};

}  // namespace

struct RegexMatcher::Result {
  Text pattern;  // as compiled, GBK
  std::shared_ptr<pcre2_code> code;
  bool global = true;
  // GBK, or UTF-8 that converts to GBK without loss (`utf8Subject`); never null
  // once a run has begun. Later runs over the same page share it.
  std::shared_ptr<Text> subject;
  bool utf8Subject = false;
  int groupCount = 0;
  // Per match: start and end of the match and of each group, as offsets into
  // `subject`; kUnset for a group that took no part.
  std::vector<std::size_t> offsets;
  int matchCount = 0;
  bool cutShort = false;

  // A streamed search's result keeps the texts of its matches instead of a
  // subject: `offsets` then point into `utf8Pieces` (lossless UTF-8) for the
  // first `utf8Matches` matches and into `gbkPieces` for the rest.
  bool streamed = false;
  Text utf8Pieces;
  Text gbkPieces;
  int utf8Matches = 0;

  static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  static_assert(kUnset == PCRE2_UNSET);

  [[nodiscard]] Text Piece(int matchIndex, int groupIndex) const {
    if (matchIndex < 1 || matchIndex > matchCount || groupIndex < 0 || groupIndex > groupCount) return {};
    const std::size_t stride = 2 * static_cast<std::size_t>(groupCount + 1);
    const std::size_t at = static_cast<std::size_t>(matchIndex - 1) * stride + 2 * static_cast<std::size_t>(groupIndex);
    const std::size_t start = offsets[at];
    const std::size_t end = offsets[at + 1];
    if (start == kUnset || end == kUnset || end < start) return {};
    if (streamed) {
      if (matchIndex > utf8Matches) return gbkPieces.substr(start, end - start);
      return GbkFromUtf8(std::string_view(utf8Pieces).substr(start, end - start));
    }
    const std::string_view piece = std::string_view(*subject).substr(start, end - start);
    // Offsets into lossless UTF-8 lie on character boundaries, so the piece
    // converts to exactly the bytes the GBK subject holds there.
    return utf8Subject ? GbkFromUtf8(piece) : Text(piece);
  }

  // The subject as GBK text; empty for a streamed result.
  [[nodiscard]] Text SubjectText() const {
    if (!subject) return {};
    return utf8Subject ? GbkFromUtf8(*subject) : *subject;
  }
};

struct RegexMatcher::Scratch {
  Utf8Buffer buffer;
  // The current result's subject, converted, when `valid`: sources run several
  // patterns over one page, and the conversion costs more than a match.
  Utf8Text text;
  bool valid = false;
};

RegexMatcher::RegexMatcher() = default;
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(const RegexMatcher& other) : result_(other.result_) {}
RegexMatcher& RegexMatcher::operator=(const RegexMatcher& other) {
  result_ = other.result_;
  // The kept conversion was of this matcher's former page.
  scratch_.reset();
  return *this;
}

RegexMatcher::Result& RegexMatcher::Begin(std::string_view pattern, std::shared_ptr<Text> subject, bool utf8Subject,
                                          bool global, bool quoteEscapes) {
  static const Text kQuoteHolder = GbkFromUtf8("#引号");
  auto result = std::make_shared<Result>();
  result->pattern = quoteEscapes ? ReplaceAll(pattern, kQuoteHolder, "\"") : Text(pattern);
  result->global = global;
  result->subject = std::move(subject);
  result->utf8Subject = utf8Subject;
  result_ = result;
  return *result;
}

bool RegexMatcher::Execute(std::string_view pattern, std::string_view subject, bool caseSensitive, bool multiline,
                           bool global, bool quoteEscapes) {
  // A page of megabytes is copied once: further runs over the same page share
  // the copy, and a new page reuses the previous copy's memory when nothing
  // else holds it, rather than fault in fresh pages on every run.
  // (An adopted streamed result keeps no subject.)
  const bool hasSubject = result_ && result_->subject != nullptr;
  const bool samePage = hasSubject && !result_->utf8Subject && *result_->subject == subject;
  if (scratch_ && !samePage) scratch_->valid = false;
  std::shared_ptr<Text> kept;
  if (samePage) {
    kept = result_->subject;
  } else if (hasSubject && result_.use_count() == 1 && result_->subject.use_count() == 1) {
    kept = result_->subject;
    kept->assign(subject);
  } else {
    kept = std::make_shared<Text>(BytesWithRoom(subject.size()));
    kept->assign(subject);
  }
  Result& result = Begin(pattern, std::move(kept), false, global, quoteEscapes);

  if (!scratch_) scratch_ = std::make_unique<Scratch>();
  if (!scratch_->valid) {
    scratch_->text = ToUtf8(subject, scratch_->buffer);
    scratch_->valid = true;
  }
  const Utf8Text& text = scratch_->text;
  if (!CompileAndSearch(result, std::string_view(text.data, text.size), subject.size(), caseSensitive, multiline)) {
    return false;
  }
  MapToGbk(text, subject, result.offsets);
  // Keep the conversion for pages of ordinary size only; the buffer's room
  // beyond the text was never written and holds no memory.
  if (scratch_->buffer.written > kLargestKeptBuffer) scratch_.reset();
  return true;
}

bool RegexMatcher::ExecuteOnUtf8(std::string_view pattern, std::shared_ptr<Text> subjectUtf8, std::size_t gbkLength,
                                 bool caseSensitive, bool multiline, bool global, bool quoteEscapes) {
  if (!subjectUtf8) subjectUtf8 = std::make_shared<Text>();
  // A kept conversion is of an earlier page, whatever this one holds.
  if (scratch_) scratch_->valid = false;
  Result& result = Begin(pattern, std::move(subjectUtf8), true, global, quoteEscapes);
  return CompileAndSearch(result, *result.subject, gbkLength, caseSensitive, multiline);
}

namespace {

// The characters every match of `pattern` (UTF-8) starts with, as written at
// its head: plain characters and escaped ASCII punctuation, up to the first
// other token, less a last character that a quantifier follows. Empty when the
// pattern has an alternation anywhere, as a branch need not start so.
std::string_view LiteralHead(std::string_view pattern, std::size_t& characters) {
  characters = 0;
  if (pattern.find('|') != std::string_view::npos) return {};
  constexpr std::string_view kSpecial = "\\^$.[|()?*+{";
  std::size_t i = 0;
  std::size_t last = 0;  // where the last character taken starts
  while (i < pattern.size()) {
    const auto c = static_cast<unsigned char>(pattern[i]);
    std::size_t length = 1;
    if (c == '\\') {
      // A backslash before punctuation takes away its meaning; before anything
      // else it makes an escape that is not a literal character.
      const auto escaped = static_cast<unsigned char>(i + 1 < pattern.size() ? pattern[i + 1] : 0);
      if (escaped < 0x20 || escaped >= 0x7F || std::isalnum(escaped) != 0) break;
      length = 2;
    } else if (c >= 0x80) {
      length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;  // the pattern is well-formed UTF-8
    } else if (kSpecial.find(static_cast<char>(c)) != std::string_view::npos) {
      break;
    }
    last = i;
    i += length;
    ++characters;
  }
  if (characters > 0 && i < pattern.size() && std::string_view("?*+{").find(pattern[i]) != std::string_view::npos) {
    i = last;
    --characters;
  }
  return pattern.substr(0, i);
}

// A pattern compiled as Execute compiles it, with what the search needs to know
// of it. `code` is null for an invalid pattern.
struct CompiledPattern {
  std::shared_ptr<pcre2_code> code;
  int groupCount = 0;
  bool startsLines = false;
  std::size_t lookbehind = 0;  // the most characters the pattern looks back from where it starts
  // For searches of incomplete text: the pattern's literal head on its own, and
  // the most bytes a match of it takes. PCRE2 finds a literal head several times
  // faster when it need not report partial matches.
  std::shared_ptr<pcre2_code> head;
  std::size_t headBytes = 0;
};

// PCRE2's compiled form of `utf8Pattern` with the dialect's options.
pcre2_code* CompileUtf8(std::string_view utf8Pattern, bool caseSensitive, bool multiline) {
  CompileContext compileContext(pcre2_compile_context_create(nullptr));
  if (!compileContext) return nullptr;
  // "." matches everything but a line feed; a carriage return is an ordinary
  // character, as pages with CR LF line ends need.
  pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_LF);
  // UTF without UCP: whole characters, but \w, \d and \s stay ASCII. ALT_BSUX
  // gives \uHHHH and \xHH their script-language meaning. DOLLAR_ENDONLY: without
  // multi-line mode "$" is the end of the subject only.
  std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY | PCRE2_USE_OFFSET_LIMIT;
  if (!caseSensitive) options |= PCRE2_CASELESS;
  if (multiline) options |= PCRE2_MULTILINE;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8Pattern.data()), utf8Pattern.size(), options, &errorCode,
                       &errorOffset, compileContext.get());
}

CompiledPattern Compile(std::string_view gbkPattern, bool caseSensitive, bool multiline, bool partial) {
  CompiledPattern compiled;
  Utf8Buffer patternBuffer;
  const Utf8Text utf8Pattern = ToUtf8(gbkPattern, patternBuffer);
  const std::string_view utf8(utf8Pattern.data, utf8Pattern.size);
  pcre2_code* code = CompileUtf8(utf8, caseSensitive, multiline);
  if (code == nullptr) return compiled;
  compiled.code.reset(code, CodeDeleter{});
  // Without JIT support pcre2_match falls back to the interpreter by itself
  // (several times slower, with the same limits).
  pcre2_jit_compile(code, partial ? PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD : PCRE2_JIT_COMPLETE);
  std::size_t headCharacters = 0;
  if (const std::string_view head = LiteralHead(utf8, headCharacters); partial && headCharacters >= 2) {
    if (pcre2_code* headCode = CompileUtf8(head, caseSensitive, multiline)) {
      compiled.head.reset(headCode, CodeDeleter{});
      pcre2_jit_compile(headCode, PCRE2_JIT_COMPLETE);
      // Caseless, a character may match another of a different length.
      compiled.headBytes = 4 * headCharacters;
    }
  }
  std::uint32_t firstCodeType = 0;
  pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &firstCodeType);
  compiled.startsLines = firstCodeType == 2;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &compiled.groupCount);
  std::uint32_t lookbehind = 0;
  pcre2_pattern_info(code, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
  compiled.lookbehind = lookbehind;
  return compiled;
}

// Compile through a cache for the process: sources run the same few patterns
// page after page and press after press, and compiling one (with its JIT code)
// costs more than searching a page of a hundred kilobytes with it. Compiled
// code is only read by matching, so threads share it. A cache grown past a
// few dozen patterns (rules files that keep changing) starts again.
std::shared_ptr<const CompiledPattern> CompileCached(std::string_view gbkPattern, bool caseSensitive, bool multiline,
                                                     bool partial) {
  constexpr std::size_t kMostPatterns = 64;
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const CompiledPattern>> cache;
  std::string key(1, static_cast<char>((caseSensitive ? 1 : 0) | (multiline ? 2 : 0) | (partial ? 4 : 0)));
  key.append(gbkPattern);
  {
    const std::lock_guard lock(mutex);
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
  }
  auto compiled = std::make_shared<const CompiledPattern>(Compile(gbkPattern, caseSensitive, multiline, partial));
  const std::lock_guard lock(mutex);
  if (cache.size() >= kMostPatterns) cache.clear();
  return cache.emplace(std::move(key), std::move(compiled)).first->second;
}

// The search of one compiled pattern through a text, as a loop that can stop
// where the text so far runs out and go on when more has come. Positions are
// offsets into the whole text (UTF-8); each call sees the bytes from some
// `origin` on, at a character boundary.
//
// While the text is incomplete a window of starting points is searched only
// once all of them have come, with PCRE2_PARTIAL_HARD: a starting point whose
// attempt reaches the end of what has come makes the call report a partial
// match, and the loop waits for more. A match or a miss it reports never looked
// at the missing text, so it is the one the whole text gives. Anything that
// depends on the work bounds (a limit hit, and so the budgets, which count the
// whole text's length) also waits for the whole text: then the loop runs
// exactly as over a text given whole.
class SearchLoop {
 public:
  SearchLoop(const CompiledPattern& pattern, bool global) : pattern_(pattern), global_(global) {}

  // Makes what the search needs; false when that fails (no memory).
  bool Prepare() {
    if (!bounded_.context || !pattern_.code) return false;
    if (!matchData_) matchData_.reset(pcre2_match_data_create_from_pattern(pattern_.code.get(), nullptr));
    if (pattern_.head && !headData_) headData_.reset(pcre2_match_data_create(1, nullptr));
    return matchData_ != nullptr && (!pattern_.head || headData_ != nullptr);
  }
  [[nodiscard]] bool Done() const { return done_; }
  [[nodiscard]] bool CutShort() const { return cutShort_; }
  [[nodiscard]] int MatchCount() const { return matchCount_; }
  // The earliest position a later call may read: the lookbehind before the
  // next starting point, and a character more for \b and ^.
  // Nothing once the search has ended.
  [[nodiscard]] std::size_t Needed() const {
    if (done_) return std::string_view::npos;
    const std::size_t back = 4 * (pattern_.lookbehind + 1);
    return start_ > back ? start_ - back : 0;
  }

  // Searches `text` (from `origin`; the whole rest of the text when
  // `complete`, which then has `gbkLength` bytes in GBK) as far as it can.
  // `onMatch` gets each match's ovector, offsets into `text`.
  template <typename OnMatch>
  void Run(std::string_view text, std::size_t origin, bool complete, std::size_t gbkLength, OnMatch&& onMatch) {
    if (done_) return;
    if (!Prepare()) {
      done_ = true;
      return;
    }
    if (complete && !budgetsSet_) {
      const std::uint64_t budget = kBudgetSteps + kBudgetStepsPerByte * static_cast<std::uint64_t>(gbkLength);
      windowBudget_ = budget;
      retryBudget_ = budget;
      budgetsSet_ = true;
    }
    pcre2_code* const code = pattern_.code.get();
    pcre2_match_context* const context = bounded_.context.get();
    const PCRE2_SIZE* const ovector = pcre2_get_ovector_pointer(matchData_.get());
    const std::size_t pairs = static_cast<std::size_t>(pattern_.groupCount) + 1;
    const auto* const utf8 = reinterpret_cast<PCRE2_SPTR>(text.data());
    const std::size_t end = origin + text.size();  // the whole text's length once complete
    const auto at = [&](std::size_t position) { return utf8[position - origin]; };
    const std::uint32_t partial = complete ? 0 : PCRE2_PARTIAL_HARD;

    while (true) {
      if (seekLine_) {
        // A pattern that can only start a line (it begins with ^ or .*) is tried
        // by PCRE2 at the start offset itself even mid-line; start the next
        // window at a line start instead, or each window would rescan its line.
        const std::size_t from = std::max(start_ - 1, lineSeenTo_);
        const void* lf = std::memchr(utf8 + (from - origin), '\n', end - from);
        if (lf == nullptr) {
          if (complete) done_ = true;
          lineSeenTo_ = end;  // what came so far holds no line feed: look after it next time
          return;
        }
        start_ = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - utf8) + origin + 1;
        seekLine_ = false;
      }
      if (alignCharacter_) {
        while (start_ < end && (at(start_) & 0xC0) == 0x80) ++start_;
        // The character may go on in what has not come.
        if (start_ >= end && !complete) return;
        alignCharacter_ = false;
      }
      if (start_ > end) {
        if (complete) done_ = true;
        return;
      }
      if (flags_ != 0) window_ = 0;
      // Every starting point of the window, and a byte after, must have come.
      if (!complete && start_ + window_ >= end) return;
      pcre2_set_offset_limit(context, start_ + window_ - origin);
      pcre2_set_match_limit(context, kStartSteps);
      // While the text is incomplete, a pattern with a literal head is tried only
      // from the first place in the window where the head stands whole: before
      // it, every attempt fails within the head, short of the end of the text.
      std::size_t from = start_;
      bool headless = false;
      if (!complete && flags_ == 0 && pattern_.head) {
        if (start_ + window_ + pattern_.headBytes > end) return;
        const int found = pcre2_match(pattern_.head.get(), utf8, text.size(), start_ - origin, PCRE2_NO_UTF_CHECK,
                                      headData_.get(), context);
        headless = found == PCRE2_ERROR_NOMATCH;
        if (found > 0) from = pcre2_get_ovector_pointer(headData_.get())[0] + origin;
      }
      int rc = headless ? PCRE2_ERROR_NOMATCH
                        : pcre2_match(code, utf8, text.size(), from - origin, flags_ | partial | PCRE2_NO_UTF_CHECK,
                                      matchData_.get(), context);
      if (!complete && rc < 0 && rc != PCRE2_ERROR_NOMATCH) return;  // partial, or bounds: wait for the whole text
      if (IsLimitHit(rc)) {
        // Some starting point in the window needs more steps. Each such call is
        // paid from the budget; when it is spent, the search ends here.
        if (windowBudget_ < kStartSteps) {
          cutShort_ = true;
          done_ = true;
          return;
        }
        windowBudget_ -= kStartSteps;
        if (window_ > 0) {
          window_ /= 2;  // find the starting point
          continue;
        }
      }
      if (rc == PCRE2_ERROR_MATCHLIMIT) {
        // One starting point: try it again with more steps while the budget pays.
        std::uint64_t steps = kStartSteps;
        while (rc == PCRE2_ERROR_MATCHLIMIT && steps < kMatchLimit) {
          steps = std::min<std::uint64_t>(steps * kStepGrowth, kMatchLimit);
          if (steps > retryBudget_) break;
          retryBudget_ -= steps;
          pcre2_set_match_limit(context, static_cast<std::uint32_t>(steps));
          rc = pcre2_match(code, utf8, text.size(), start_ - origin, flags_ | PCRE2_NO_UTF_CHECK, matchData_.get(),
                           context);
        }
      }
      if (rc > 0) {
        onMatch(ovector, pairs);
        ++matchCount_;
        if (!global_) {
          done_ = true;
          return;
        }
        start_ = ovector[1] + origin;
        window_ = kStartWindow;
        // After an empty match, first look for a non-empty one at the same place.
        flags_ = ovector[0] == ovector[1] ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
        continue;
      }
      if (rc != PCRE2_ERROR_NOMATCH) {
        cutShort_ = true;
        if (!IsLimitHit(rc)) {  // an internal error: no more matches
          done_ = true;
          return;
        }
        // This starting point is beyond the bounds: skip it. The next one may well
        // be too, so it is tried on its own.
        flags_ = 0;
        ++start_;
        alignCharacter_ = true;
        window_ = 0;
        continue;
      }
      if (flags_ != 0) {
        // No non-empty match where the empty one was: move on one character.
        flags_ = 0;
        ++start_;
        alignCharacter_ = true;
        window_ = kStartWindow;
        continue;
      }
      if (start_ + window_ >= end) {  // only once complete
        done_ = true;
        return;
      }
      start_ += window_ + 1;
      window_ = std::min(window_ * 2 + 1, kStartWindow);
      seekLine_ = pattern_.startsLines;
      alignCharacter_ = true;
    }
  }

 private:
  const CompiledPattern& pattern_;
  bool global_;
  BoundedContext bounded_;
  MatchData matchData_;
  MatchData headData_;  // the literal head's match
  bool budgetsSet_ = false;
  std::uint64_t windowBudget_ = 0;
  std::uint64_t retryBudget_ = 0;
  std::size_t start_ = 0;
  std::size_t window_ = kStartWindow;  // a match may start at start .. start + window
  // The first window also covers the retry after an empty match, which is
  // anchored and so tries one starting point only.
  std::uint32_t flags_ = 0;
  bool seekLine_ = false;
  std::size_t lineSeenTo_ = 0;
  bool alignCharacter_ = false;
  bool done_ = false;
  bool cutShort_ = false;
  int matchCount_ = 0;
};

}  // namespace

bool RegexMatcher::CompileAndSearch(Result& result, std::string_view utf8Subject, std::size_t gbkLength,
                                    bool caseSensitive, bool multiline) {
  const std::shared_ptr<const CompiledPattern> cached = CompileCached(result.pattern, caseSensitive, multiline, false);
  const CompiledPattern& compiled = *cached;
  if (!compiled.code) return false;
  result.code = compiled.code;
  result.groupCount = compiled.groupCount;
  SearchLoop loop(compiled, result.global);
  if (!loop.Prepare()) return false;
  std::vector<std::size_t> offsets;
  loop.Run(utf8Subject, 0, true, gbkLength, [&](const PCRE2_SIZE* ovector, std::size_t pairs) {
    offsets.insert(offsets.end(), ovector, ovector + 2 * pairs);
  });
  result.matchCount = loop.MatchCount();
  result.cutShort = loop.CutShort();
  result.offsets = std::move(offsets);
  return true;
}

struct StreamedSearch::State {
  Text pattern;  // GBK
  std::shared_ptr<const CompiledPattern> compiled;
  std::unique_ptr<SearchLoop> loop;
  std::vector<std::size_t> offsets;  // into the pieces, as Result keeps them
  Text utf8Pieces;
  Text gbkPieces;
  int utf8Matches = 0;
  bool valid = false;  // the pattern compiled and the search could be set up

  // Keeps the groups of a match found in `text`, lossless UTF-8.
  void KeepUtf8(std::string_view text, const PCRE2_SIZE* ovector, std::size_t pairs) {
    for (std::size_t i = 0; i < pairs; ++i) {
      const std::size_t start = ovector[2 * i];
      const std::size_t end = ovector[2 * i + 1];
      if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start) {
        offsets.push_back(PCRE2_UNSET);
        offsets.push_back(PCRE2_UNSET);
        continue;
      }
      offsets.push_back(utf8Pieces.size());
      utf8Pieces.append(text.substr(start, end - start));
      offsets.push_back(utf8Pieces.size());
    }
    ++utf8Matches;
  }
};

StreamedSearch::StreamedSearch(std::string_view pattern) : state_(std::make_unique<State>()) {
  state_->pattern = Text(pattern);
  state_->compiled = CompileCached(pattern, false, true, true);
  if (!state_->compiled->code) return;
  state_->loop = std::make_unique<SearchLoop>(*state_->compiled, true);
  state_->valid = state_->loop->Prepare();
}

StreamedSearch::~StreamedSearch() = default;
StreamedSearch::StreamedSearch(StreamedSearch&&) noexcept = default;
StreamedSearch& StreamedSearch::operator=(StreamedSearch&&) noexcept = default;

void StreamedSearch::Advance(std::string_view text, std::size_t origin) {
  if (!state_->valid) return;
  state_->loop->Run(text, origin, false, 0, [&](const PCRE2_SIZE* ovector, std::size_t pairs) {
    state_->KeepUtf8(text, ovector, pairs);
  });
}

std::size_t StreamedSearch::Needed() const {
  return state_->valid ? state_->loop->Needed() : std::string_view::npos;
}

void StreamedSearch::FinishUtf8(std::string_view text, std::size_t origin, std::size_t gbkLength) {
  if (!state_->valid) return;
  state_->loop->Run(text, origin, true, gbkLength, [&](const PCRE2_SIZE* ovector, std::size_t pairs) {
    state_->KeepUtf8(text, ovector, pairs);
  });
}

void StreamedSearch::FinishGbk(std::string_view gbk, std::size_t origin, std::size_t gbkLength) {
  if (!state_->valid) return;
  // Searched as Execute searches GBK text: in its UTF-8 reading, the groups
  // read back from the GBK text itself.
  Utf8Buffer buffer;
  const Utf8Text text = ToUtf8(gbk, buffer);
  std::vector<std::size_t> offsets;
  state_->loop->Run(std::string_view(text.data, text.size), origin, true, gbkLength,
                    [&](const PCRE2_SIZE* ovector, std::size_t pairs) {
                      offsets.assign(ovector, ovector + 2 * pairs);
                      MapToGbk(text, gbk, offsets);
                      for (std::size_t i = 0; i < pairs; ++i) {
                        const std::size_t start = offsets[2 * i];
                        const std::size_t end = offsets[2 * i + 1];
                        if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start) {
                          state_->offsets.push_back(PCRE2_UNSET);
                          state_->offsets.push_back(PCRE2_UNSET);
                          continue;
                        }
                        state_->offsets.push_back(state_->gbkPieces.size());
                        state_->gbkPieces.append(gbk.substr(start, end - start));
                        state_->offsets.push_back(state_->gbkPieces.size());
                      }
                    });
}

void RegexMatcher::Adopt(StreamedSearch&& search) {
  StreamedSearch::State& state = *search.state_;
  if (scratch_) scratch_->valid = false;
  auto result = std::make_shared<Result>();
  result->pattern = std::move(state.pattern);
  result_ = result;
  if (!state.valid) return;
  result->code = state.compiled->code;
  result->groupCount = state.compiled->groupCount;
  result->streamed = true;
  result->matchCount = state.loop->MatchCount();
  result->cutShort = state.loop->CutShort();
  result->offsets = std::move(state.offsets);
  result->utf8Pieces = std::move(state.utf8Pieces);
  result->gbkPieces = std::move(state.gbkPieces);
  result->utf8Matches = state.utf8Matches;
}

int RegexMatcher::MatchCount() const { return result_ ? result_->matchCount : 0; }

bool RegexMatcher::CutShort() const { return result_ && result_->cutShort; }

Text RegexMatcher::MatchText(int matchIndex) const { return result_ ? result_->Piece(matchIndex, 0) : Text{}; }

Text RegexMatcher::SubMatchText(int matchIndex, int groupIndex) const {
  if (!result_ || groupIndex < 1) return {};
  return result_->Piece(matchIndex, groupIndex);
}

int RegexMatcher::SubMatchCount() const { return result_ && result_->matchCount > 0 ? result_->groupCount : 0; }

Text RegexMatcher::Pattern() const { return result_ ? result_->pattern : Text{}; }

Text RegexMatcher::Replace(std::string_view replacement) const {
  if (!result_ || !result_->code || !result_->subject) return {};
  Utf8Buffer subjectBuffer;
  Utf8Buffer replacementBuffer;
  const Utf8Text subject = result_->utf8Subject
                               ? Utf8Text{result_->subject->data(), result_->subject->size(), nullptr}
                               : ToUtf8(*result_->subject, subjectBuffer);
  const Utf8Text with = ToUtf8(replacement, replacementBuffer);
  BoundedContext bounded;
  if (!bounded.context) return {};
  std::uint32_t options = PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_NO_UTF_CHECK;
  if (result_->global) options |= PCRE2_SUBSTITUTE_GLOBAL;
  std::string out(subject.size + with.size + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE outLength = out.size();
    const int rc = pcre2_substitute(result_->code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data),
                                    subject.size, 0, options, nullptr, bounded.context.get(),
                                    reinterpret_cast<PCRE2_SPTR>(with.data), with.size,
                                    reinterpret_cast<PCRE2_UCHAR*>(out.data()), &outLength);
    if (rc == PCRE2_ERROR_NOMEMORY) {
      out.resize(outLength);
      continue;
    }
    if (rc < 0) return result_->SubjectText();
    out.resize(outLength);
    return GbkFromUtf8(out);
  }
  return result_->SubjectText();
}

RegexMatcher& SharedMatcher() {
  static RegexMatcher matcher;
  return matcher;
}

}  // namespace raziriz
