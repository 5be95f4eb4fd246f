/*
 * Converts site tables to and from a JSON rules document. Printing runs SiteRulesJson, then
 * SiteJson, then PageJson, naming each enumeration value through its Named table. Reading parses
 * the whole text with nlohmann's ordered_json, copies the base table and replaces each site named
 * in the document with what ReadSite builds. ReadSite and ReadPage check every member through
 * ObjectReader. A fault in the rules is thrown as RulesError by Fail and caught only in
 * ReadSiteRules, which turns it into one message starting with the file name; faults in the JSON
 * itself are located by line and column. ReadSiteRulesFile and UseUserSiteRules add reading from a
 * file and from the user's configuration path, and UseUserSiteRules installs the merged table with
 * UseSites.
 */
#include "sources/site_rules_json.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "text/charset.h"
#include "text/regex_matcher.h"

namespace raziriz {
namespace {

using Json = nlohmann::ordered_json;

// The written name of each value of an enumeration, in one table per type.
template <typename E>
struct Named {
  E value;
  std::string_view name;
};

// Each table pairs a value with the exact word a rules file must use for it; NameOf and OneOf
// search these tables in order, so the same tables govern both printing and reading.
constexpr Named<HttpClient> kClients[] = {{HttpClient::Web, "web"}, {HttpClient::Direct, "direct"}};
constexpr Named<CharsetStep> kCharsets[] = {
    {CharsetStep::FromUtf8, "utf-8"}, {CharsetStep::None, "gbk"}, {CharsetStep::Declared, "declared"}};
constexpr Named<ExtractionKind> kKinds[] = {{ExtractionKind::Markers, "markers"},
                                            {ExtractionKind::SlidePattern, "slide-pattern"},
                                            {ExtractionKind::TwoPatterns, "two-patterns"}};
constexpr Named<AddressCompletion> kCompletions[] = {{AddressCompletion::Unchanged, "none"},
                                                     {AddressCompletion::HttpsColon, "https:"},
                                                     {AddressCompletion::HttpsSlashes, "https://"},
                                                     {AddressCompletion::DecodeEscapes, "decode-escapes"}};
constexpr Named<Pairing> kPairings[] = {{Pairing::SameNumber, "same-number"},
                                        {Pairing::TitleWithNextImage, "title-with-next-image"}};
constexpr Named<Numbering> kNumberings[] = {{Numbering::RunCounter, "run-counter"},
                                            {Numbering::PageCounter, "page-counter"},
                                            {Numbering::ListPosition, "list-position"},
                                            {Numbering::ListPositionPlusOne, "list-position-plus-one"}};
constexpr Named<Clearing> kClearings[] = {{Clearing::Never, "never"}, {Clearing::BeforePages, "before-pages"}};
constexpr Named<SourceThread> kThreads[] = {{SourceThread::Window, "window"}, {SourceThread::Worker, "worker"}};
// The page method is a plain int: 0 prints as "GET" and 1 as "POST", and reading accepts only
// those two words.
constexpr Named<int> kMethods[] = {{0, "GET"}, {1, "POST"}};

// Linear search for `value`; a value missing from the table prints as an empty string.
template <typename E, std::size_t N>
std::string NameOf(const Named<E> (&names)[N], E value) {
  for (const auto& named : names) {
    if (named.value == value) return std::string(named.name);
  }
  return {};
}

// The longest pause a rules file may ask for between two pages.
constexpr int kMaxPauseMs = 60'000;

// ---- Printing ---------------------------------------------------------------

Json PageJson(const PageRules& page) {
  // The members written for each kind are exactly those in the matching key list that ReadPage
  // allows, so a printed page passes OnlyKeys when it is read back.
  Json json;
  json["path"] = page.path;
  json["method"] = NameOf(kMethods, page.method);
  // The block pair is written only when either marker is set; on reading, the presence of either
  // key makes both keys required and non-empty.
  if (!page.blockStart.empty() || !page.blockEnd.empty()) {
    json["blockStart"] = page.blockStart;
    json["blockEnd"] = page.blockEnd;
  }
  json["kind"] = NameOf(kKinds, page.kind);
  switch (page.kind) {
    case ExtractionKind::Markers:
      json["imageStart"] = page.imageStart;
      json["imageEnd"] = page.imageEnd;
      json["titleStart"] = page.titleStart;
      json["titleEnd"] = page.titleEnd;
      json["maxTitleLength"] = page.maxTitleLength;
      break;
    case ExtractionKind::SlidePattern:
      json["pattern"] = page.pattern;
      json["imageGroup"] = page.imageGroup;
      json["titleGroup"] = page.titleGroup;
      break;
    case ExtractionKind::TwoPatterns:
      json["imagePattern"] = page.imagePattern;
      json["imageGroup"] = page.imageGroup;
      json["titlePattern"] = page.titlePattern;
      json["titleGroup"] = page.titleGroup;
      json["maxTitleLength"] = page.maxTitleLength;
      break;
  }
  // Empty prefix and suffix are left out; reading leaves them empty when the keys are absent.
  if (!page.imagePrefix.empty()) json["imagePrefix"] = page.imagePrefix;
  if (!page.imageSuffix.empty()) json["imageSuffix"] = page.imageSuffix;
  return json;
}

Json SiteJson(const SiteRules& site) {
  // The site's name is not written here: SiteRulesJson uses it as the member name. Every key in
  // kSiteKeys is written, and ReadSite requires all of them, so a printed site is complete.
  Json json;
  json["origin"] = site.origin;
  json["client"] = NameOf(kClients, site.client);
  json["charset"] = NameOf(kCharsets, site.charset);
  Json pages = Json::array();
  for (const PageRules& page : site.pages) pages.push_back(PageJson(page));
  json["pages"] = std::move(pages);
  json["pairing"] = NameOf(kPairings, site.pairing);
  json["addressCompletion"] = NameOf(kCompletions, site.completion);
  json["emptyAddressStaysEmpty"] = site.emptyAddressStaysEmpty;
  json["addressBeforeTitle"] = site.addressBeforeTitle;
  json["numbering"] = NameOf(kNumberings, site.numbering);
  json["clearing"] = NameOf(kClearings, site.clearing);
  json["pauseBetweenPagesMs"] = site.pauseBetweenPagesMs;
  json["pumpBeforeFetch"] = site.pumpBeforeFetch;
  json["pumpPerMatch"] = site.pumpPerMatch;
  json["pumpBeforeRow"] = site.pumpBeforeRow;
  json["thread"] = NameOf(kThreads, site.thread);
  json["platform"] = site.platform;
  return json;
}

// ---- Reading ----------------------------------------------------------------

// What is wrong with a rules document; caught in ReadSiteRules, never leaves it.
struct RulesError {
  std::string message;
};

// Every reading helper reports faults through here, so code after a failed check never runs.
[[noreturn]] void Fail(std::string message) { throw RulesError{std::move(message)}; }

// `text` in double quotes as a JSON string is written: a name taken from the
// document may hold line breaks and other control characters ("a\nb"), which
// are escaped so that the message stays one line.
std::string Quoted(std::string_view text) {
  // Compact output (indent -1); with ensure_ascii false, non-ASCII text stays as it is, and bytes
  // that are not valid UTF-8 are replaced instead of throwing. Quoted("a\nb") gives "a\nb" in
  // quotes, with the line break written as backslash n.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Reads the members of one JSON object against the keys it may hold, naming the
// site and the key in every complaint.
class ObjectReader {
 public:
  // Holds a reference to `object`, so the parsed document must outlive the reader. `keyPrefix`
  // such as "pages[0]." is joined to each key in messages only.
  ObjectReader(const Json& object, std::string site, std::string keyPrefix)
      : object_(object), site_(std::move(site)), prefix_(std::move(keyPrefix)) {}

  [[noreturn]] void Fail(std::string_view key, std::string_view what) const {
    // Message shape: site "qq", key "pages[0].kind": what, with the site and the key quoted by
    // Quoted.
    raziriz::Fail("site " + Quoted(site_) + ", key " + Quoted(prefix_ + std::string(key)) + ": " + std::string(what));
  }

  // Refuses any member whose name is not in `allowed`.
  void OnlyKeys(std::span<const std::string_view> allowed, std::string_view context) const {
    // Checks every member of the object; the first unknown name ends reading, with `context`, such
    // as " for a \"markers\" page", appended to the complaint.
    for (const auto& [key, value] : object_.items()) {
      bool known = false;
      for (std::string_view name : allowed) known = known || name == key;
      if (!known) Fail(key, "unknown key" + std::string(context));
    }
  }

  [[nodiscard]] bool Has(std::string_view key) const { return object_.contains(key); }

  // A missing key fails here, so each reader below makes its key required; optional keys are
  // guarded by Has first.
  const Json& Value(std::string_view key) const {
    const auto found = object_.find(key);
    if (found == object_.end()) Fail(key, "missing");
    return *found;
  }

  [[nodiscard]] std::string Text(std::string_view key) const {
    const Json& value = Value(key);
    if (!value.is_string()) Fail(key, "must be a string");
    std::string text = value.get<std::string>();
    // Pages are read as GBK text: a character GBK cannot write would turn into
    // "?" and never match.
    if (Utf8FromGbk(GbkFromUtf8(text)) != text) Fail(key, "holds a character that GBK cannot write");
    return text;
  }

  [[nodiscard]] std::string Marker(std::string_view key) const {
    std::string text = Text(key);
    if (text.empty()) Fail(key, "must not be empty");
    return text;
  }

  // The pattern is tried in GBK, as it will run, against an empty subject; a false result from
  // Execute is reported as a compile failure.
  [[nodiscard]] std::string Pattern(std::string_view key) const {
    std::string pattern = Marker(key);
    RegexMatcher matcher;
    if (!matcher.Execute(GbkFromUtf8(pattern), "")) Fail(key, "does not compile as a regular expression");
    return pattern;
  }

  [[nodiscard]] bool Flag(std::string_view key) const {
    const Json& value = Value(key);
    // Only JSON true and false are accepted; 0, 1 and "true" are refused.
    if (!value.is_boolean()) Fail(key, "must be true or false");
    return value.get<bool>();
  }

  [[nodiscard]] int Number(std::string_view key, int low, int high) const {
    const Json& value = Value(key);
    // A number written with a fraction or exponent (1.0, 1e3) is stored as a float by nlohmann and
    // refused here.
    if (!value.is_number_integer()) Fail(key, "must be a whole number");
    // JSON reads a number without a sign as unsigned.
    const bool inRange = value.is_number_unsigned()
                             ? value.get<unsigned long long>() >= static_cast<unsigned long long>(low) &&
                                   value.get<unsigned long long>() <= static_cast<unsigned long long>(high)
                             : value.get<long long>() >= low && value.get<long long>() <= high;
    if (!inRange) Fail(key, "must be from " + std::to_string(low) + " to " + std::to_string(high));
    // The range check above has passed, so the value fits in an int.
    return static_cast<int>(value.get<long long>());
  }

  template <typename E, std::size_t N>
  [[nodiscard]] E OneOf(std::string_view key, const Named<E> (&names)[N]) const {
    const Json& value = Value(key);
    // A value that is not a string, or a string not in the table, falls through to the same
    // message, which lists the choices in table order.
    if (value.is_string()) {
      const std::string text = value.get<std::string>();
      for (const auto& named : names) {
        if (named.name == text) return named.value;
      }
    }
    std::string choices;
    for (const auto& named : names) choices += (choices.empty() ? "" : ", ") + Quoted(named.name);
    Fail(key, "must be one of " + choices);
  }

 private:
  const Json& object_;
  std::string site_;
  std::string prefix_;
};

// Only membership matters in these lists, not order; each page kind has its own list, so a key
// belonging to another kind is refused as unknown.
constexpr std::string_view kSiteKeys[] = {"origin",          "client",
                                          "charset",         "pages",
                                          "pairing",         "addressCompletion",
                                          "emptyAddressStaysEmpty", "addressBeforeTitle",
                                          "numbering",       "clearing",
                                          "pauseBetweenPagesMs", "pumpBeforeFetch",
                                          "pumpPerMatch",    "pumpBeforeRow",
                                          "thread",          "platform"};
constexpr std::string_view kMarkerPageKeys[] = {"path",       "method",   "blockStart", "blockEnd",
                                                "kind",       "imageStart", "imageEnd", "titleStart",
                                                "titleEnd",   "maxTitleLength", "imagePrefix", "imageSuffix"};
constexpr std::string_view kSlidePageKeys[] = {"path",       "method",     "blockStart", "blockEnd",   "kind",
                                               "pattern",    "imageGroup", "titleGroup", "imagePrefix", "imageSuffix"};
constexpr std::string_view kTwoPatternPageKeys[] = {"path",         "method",     "blockStart",   "blockEnd",
                                                    "kind",         "imagePattern", "imageGroup", "titlePattern",
                                                    "titleGroup",   "maxTitleLength", "imagePrefix", "imageSuffix"};

// Capture groups are counted from 1; PCRE2 allows at most this many.
constexpr int kMaxGroup = 65535;

PageRules ReadPage(const Json& json, const std::string& site, std::size_t index) {
  // Page `index` is 0-based and appears in messages as "pages[2]".
  const std::string key = "pages[" + std::to_string(index) + "]";
  // No reader exists yet, so the message is built by hand in the same shape ObjectReader uses.
  if (!json.is_object()) Fail("site " + Quoted(site) + ", key " + Quoted(key) + ": must be an object");
  const ObjectReader page(json, site, key + ".");
  PageRules rules;
  // The kind is read before OnlyKeys because the allowed keys depend on it; a bad kind is
  // therefore reported before any unknown key.
  rules.kind = page.OneOf("kind", kKinds);
  switch (rules.kind) {
    case ExtractionKind::Markers: page.OnlyKeys(kMarkerPageKeys, " for a \"markers\" page"); break;
    case ExtractionKind::SlidePattern: page.OnlyKeys(kSlidePageKeys, " for a \"slide-pattern\" page"); break;
    case ExtractionKind::TwoPatterns: page.OnlyKeys(kTwoPatternPageKeys, " for a \"two-patterns\" page"); break;
  }
  rules.path = page.Text("path");
  // "" asks for the bare host; "/news" passes, "news" fails.
  if (!rules.path.empty() && rules.path.front() != '/') page.Fail("path", "must be empty or start with \"/\"");
  rules.method = page.OneOf("method", kMethods);
  // Either block key makes both required and non-empty; with neither, the whole page is searched.
  if (page.Has("blockStart") || page.Has("blockEnd")) {
    rules.blockStart = page.Marker("blockStart");
    rules.blockEnd = page.Marker("blockEnd");
  }
  switch (rules.kind) {
    case ExtractionKind::Markers:
      rules.imageStart = page.Marker("imageStart");
      rules.imageEnd = page.Marker("imageEnd");
      rules.titleStart = page.Marker("titleStart");
      rules.titleEnd = page.Marker("titleEnd");
      // 0 keeps every title; the upper bound only keeps the value sane.
      rules.maxTitleLength = page.Number("maxTitleLength", 0, 1'000'000);
      break;
    case ExtractionKind::SlidePattern:
      rules.pattern = page.Pattern("pattern");
      rules.imageGroup = page.Number("imageGroup", 1, kMaxGroup);
      rules.titleGroup = page.Number("titleGroup", 1, kMaxGroup);
      break;
    case ExtractionKind::TwoPatterns:
      rules.imagePattern = page.Pattern("imagePattern");
      rules.imageGroup = page.Number("imageGroup", 1, kMaxGroup);
      rules.titlePattern = page.Pattern("titlePattern");
      rules.titleGroup = page.Number("titleGroup", 1, kMaxGroup);
      rules.maxTitleLength = page.Number("maxTitleLength", 0, 1'000'000);
      break;
  }
  // Prefix and suffix use Text rather than Marker, so an empty string is allowed.
  if (page.Has("imagePrefix")) rules.imagePrefix = page.Text("imagePrefix");
  if (page.Has("imageSuffix")) rules.imageSuffix = page.Text("imageSuffix");
  return rules;
}

// Checks run in the order of the reads below, and the first fault ends the whole document.
SiteRules ReadSite(const Json& json, const std::string& name) {
  if (!json.is_object()) Fail("site " + Quoted(name) + ": must be an object");
  const ObjectReader site(json, name, "");
  site.OnlyKeys(kSiteKeys, "");
  SiteRules rules;
  rules.name = name;
  rules.origin = site.Text("origin");
  // Only the scheme is checked; the rest of the origin is taken as written.
  if (!rules.origin.starts_with("http://") && !rules.origin.starts_with("https://")) {
    site.Fail("origin", "must start with http:// or https://");
  }
  rules.client = site.OneOf("client", kClients);
  rules.charset = site.OneOf("charset", kCharsets);
  // The direct client decodes every body by its declared charset before anyone
  // else sees it.
  if (rules.client == HttpClient::Direct && rules.charset != CharsetStep::Declared) {
    site.Fail("charset", "must be \"declared\" with the \"direct\" client, which decodes pages itself");
  }
  const Json& pages = site.Value("pages");
  // An empty list or any non-list fails; each page is then read in order, with its index used in
  // messages.
  if (!pages.is_array() || pages.empty()) site.Fail("pages", "must be a list of at least one page");
  for (std::size_t i = 0; i < pages.size(); ++i) rules.pages.push_back(ReadPage(pages[i], name, i));
  rules.pairing = site.OneOf("pairing", kPairings);
  // Checked after every page is read, so a fault in a page is reported before a pairing that does
  // not fit the pages. One page of another kind is enough to refuse "title-with-next-image".
  for (const PageRules& page : rules.pages) {
    if (rules.pairing == Pairing::TitleWithNextImage && page.kind != ExtractionKind::TwoPatterns) {
      site.Fail("pairing", "\"title-with-next-image\" needs \"two-patterns\" pages");
    }
  }
  rules.completion = site.OneOf("addressCompletion", kCompletions);
  rules.emptyAddressStaysEmpty = site.Flag("emptyAddressStaysEmpty");
  rules.addressBeforeTitle = site.Flag("addressBeforeTitle");
  rules.numbering = site.OneOf("numbering", kNumberings);
  rules.clearing = site.OneOf("clearing", kClearings);
  // Capped at kMaxPauseMs, one minute.
  rules.pauseBetweenPagesMs = site.Number("pauseBetweenPagesMs", 0, kMaxPauseMs);
  rules.pumpBeforeFetch = site.Flag("pumpBeforeFetch");
  rules.pumpPerMatch = site.Flag("pumpPerMatch");
  rules.pumpBeforeRow = site.Flag("pumpBeforeRow");
  rules.thread = site.OneOf("thread", kThreads);
  // The platform text may be empty.
  rules.platform = site.Text("platform");
  return rules;
}

// The 1-based line and column of byte `offset` of `text`.
std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return {line, offset - lineStart + 1};
}

// nlohmann's message without its prefix ("[json.exception.parse_error.101]
// parse error at line 1, column 2: "). The message quotes the bytes read last,
// which need not be UTF-8: each byte that begins no well-formed sequence becomes
// "?", so that the message stays text.
std::string ParseReason(const std::string& what) {
  // The first ": " ends the prefix; a message without one is kept whole.
  const auto colon = what.find(": ");
  return ConvertCharset(colon == std::string::npos ? what : what.substr(colon + 2), "UTF8", "UTF-8");
}

}  // namespace

// Sites become members in table order through ordered_json; a second site with the same name would
// overwrite the first's member. Text that is not valid UTF-8 is replaced rather than thrown on.
std::string SiteRulesJson(const SiteTable& table) {
  Json json = Json::object();
  for (const SiteRules& site : table) json[site.name] = SiteJson(site);
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

SiteRulesRead ReadSiteRules(std::string_view json, std::string_view fileName, const SiteTable& base) {
  const std::string file(fileName);
  Json document;
  try {
    // The whole document is parsed before any site is read, so a syntax fault anywhere gives no
    // table at all.
    document = Json::parse(json.begin(), json.end());
  } catch (const Json::parse_error& error) {
    // The byte where the parser gave up; 1-based, and past the end for a
    // document cut short.
    const auto [line, column] = LineAndColumn(json, error.byte > 0 ? error.byte - 1 : 0);
    // error.byte is 1-based, so subtracting 1 gives the 0-based offset LineAndColumn expects; byte
    // 5 becomes offset 4.
    return {std::nullopt, file + ": line " + std::to_string(line) + ", column " + std::to_string(column) +
                              ": not valid JSON: " + ParseReason(error.what())};
  } catch (const Json::out_of_range& error) {
    // A number too large for a double ("1E400") stops the parser with the number
    // quoted but no position: the number's first appearance gives it.
    const std::string what = error.what();
    const std::string reason = what.substr(std::min(what.size(), what.find("] ") + 2));
    const std::size_t open = reason.find('\'');
    // The number is taken from after the first quote up to, but not including, the reason's last
    // character, the closing quote: a reason ending in '1E400' gives 1E400.
    const std::string number = open == std::string::npos ? std::string() : reason.substr(open + 1, reason.size() - open - 2);
    const std::size_t at = number.empty() ? std::string_view::npos : json.find(number);
    const auto [line, column] = LineAndColumn(json, at == std::string_view::npos ? 0 : at);
    return {std::nullopt, file + ": line " + std::to_string(line) + ", column " + std::to_string(column) +
                              ": not valid JSON: " + ConvertCharset(reason, "UTF8", "UTF-8")};
  }
  try {
    // Each member name must be a site name of `base`; the member's value is that site's whole
    // description.
    if (!document.is_object()) Fail("must be a JSON object with one member per site");
    // Work on a copy, so `base` is untouched and a document that fails partway returns no table at
    // all.
    SiteTable table = base;
    for (const auto& [name, value] : document.items()) {
      SiteRules* target = nullptr;
      // The whole table is scanned, so with repeated names the last match is replaced.
      for (SiteRules& site : table) {
        if (site.name == name) target = &site;
      }
      if (target == nullptr) {
        std::string known;
        // The list names the sites of `base` in table order, each preceded by a space.
        for (const SiteRules& site : base) known += " " + site.name;
        Fail("unknown site " + Quoted(name) + " (the sites are:" + known + ")");
      }
      *target = ReadSite(value, name);
    }
    // Success: the table is set and the error is left empty.
    return {std::move(table), {}};
  } catch (const RulesError& error) {
    // The file name starts every message, as in "a.json: site \"pptv\", ...".
    return {std::nullopt, file + ": " + error.message};
  }
}

SiteRulesRead ReadSiteRulesFile(const std::string& path, const SiteTable& base) {
  // A directory opens as a stream that reads nothing.
  std::error_code ignored;
  // The error_code form does not throw; a failed check counts as no directory and leaves the open
  // below to report the problem.
  if (std::filesystem::is_directory(path, ignored)) {
    return {std::nullopt, path + ": cannot read: " + std::generic_category().message(EISDIR)};
  }
  std::ifstream in(path, std::ios::binary);
  // The reason is the text for errno as left by the failed open.
  if (!in) return {std::nullopt, path + ": cannot read: " + std::generic_category().message(errno)};
  std::ostringstream bytes;
  // Read in binary mode, so the parser and the line and column count see the file's bytes
  // unchanged.
  bytes << in.rdbuf();
  if (in.bad()) return {std::nullopt, path + ": cannot read: " + std::generic_category().message(errno)};
  return ReadSiteRules(bytes.str(), path, base);
}

std::string UserSiteRulesPath() {
  constexpr std::string_view kTail = "/raziriz-posters/sites.json";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The XDG rules ignore a relative value.
  if (config != nullptr && config[0] == '/') return std::string(config) + std::string(kTail);
  const char* home = std::getenv("HOME");
  // An unset or empty HOME leaves no path, which UseUserSiteRules treats as no file.
  if (home == nullptr || home[0] == '\0') return {};
  return std::string(home) + "/.config" + std::string(kTail);
}

// Returns nullopt both when there is no file and when the file was applied; only a refused file
// gives a message.
std::optional<std::string> UseUserSiteRules() {
  const std::string path = UserSiteRulesPath();
  if (path.empty()) return std::nullopt;
  std::error_code error;
  // A failed existence check reports false through `error`, so it counts as no file rather than
  // throwing.
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  // The file is merged over the built-in table, not over the active one, so sites it leaves out
  // keep their built-in rules.
  SiteRulesRead read = ReadSiteRulesFile(path, BuiltInSites());
  if (!read.table) return read.error;
  // Per UseSites, this belongs at the program's start, before any source runs.
  UseSites(std::move(*read.table));
  return std::nullopt;
}

}  // namespace raziriz
