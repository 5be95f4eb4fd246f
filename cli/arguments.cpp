/*
 * Turns the command-line words into an Arguments value in one pass, then checks how the choices
 * combine; any failure returns nothing and leaves a one-line reason in `error`. IsOption
 * recognises an option given as "--name" or "--name=VALUE", and OptionValue then reads its value
 * from the same word or the next one, moving the caller's index past a separate value. UsageText
 * builds the help text around the site names it is given.
 */
#include "cli/arguments.h"

#include "net/curl_easy.h"

namespace raziriz::cli {
namespace {

// The value of an option given as "--name VALUE" or "--name=VALUE"; nothing, with
// `error` set, when the value is missing or empty. `i` moves past a separate value.
std::optional<std::string> OptionValue(const std::vector<std::string_view>& arguments, std::size_t& i,
                                       std::string_view name, std::string_view what, std::string& error) {
  // Precondition: IsOption has accepted arguments[i] for `name`, so it is either `name` itself or
  // `name` followed by '='.
  const std::string_view argument = arguments[i];
  std::string value;
  if (argument == name) {
    // A separate value is taken whatever it looks like, so "--page --json" reads "--json" as the
    // FILE. A final "--page" with no next word leaves the value empty, which is then reported.
    if (i + 1 < arguments.size()) value = std::string(arguments[++i]);
  } else {
    // Skips the name and its '=': "--rules=r.json" gives "r.json", while "--rules=" gives "" and
    // fails below.
    value = std::string(argument.substr(name.size() + 1));
  }
  if (value.empty()) {
    error = std::string(name) + " needs " + std::string(what);
    return std::nullopt;
  }
  return value;
}

// The '=' must directly follow the name, so "--pages" or "--download2" is not taken for "--page"
// or "--download" and ends up an unknown option.
bool IsOption(std::string_view argument, std::string_view name) {
  return argument == name || (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=');
}

}  // namespace

std::optional<Arguments> ParseArguments(const std::vector<std::string_view>& arguments, std::string& error) {
  Arguments parsed;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Flags may repeat; setting one twice changes nothing.
    if (argument == "--help" || argument == "-h") {
      parsed.help = true;
    } else if (argument == "--version") {
      parsed.version = true;
    } else if (argument == "--json") {
      parsed.json = true;
    } else if (argument == "--print-rules") {
      parsed.printRules = true;
    } else if (argument == "--quiet" || argument == "-q") {
      parsed.quiet = true;
    } else if (IsOption(argument, "--download") || argument == "-o") {
      // A non-empty downloadDir can only come from an earlier --download or -o, because
      // OptionValue never accepts an empty value.
      if (!parsed.downloadDir.empty()) {
        error = "only one --download DIR may be given";
        return std::nullopt;
      }
      const auto value = OptionValue(arguments, i, argument == "-o" ? "-o" : "--download", "a DIR", error);
      if (!value) return std::nullopt;
      parsed.downloadDir = *value;
    } else if (IsOption(argument, "--connect-to")) {
      const auto value = OptionValue(arguments, i, "--connect-to", "HOST1:PORT1:HOST2:PORT2", error);
      if (!value) return std::nullopt;
      // ConnectToRuleError returns an empty string for a rule it accepts. Each accepted rule is
      // kept in order, so the option may repeat.
      if (const std::string problem = ConnectToRuleError(*value); !problem.empty()) {
        error = "--connect-to " + *value + ": " + problem;
        return std::nullopt;
      }
      parsed.connectTo.push_back(*value);
    } else if (IsOption(argument, "--base-url")) {
      const auto value = OptionValue(arguments, i, "--base-url", "a URL", error);
      if (!value) return std::nullopt;
      // A repeated --base-url keeps the last value. Its scheme is checked only after the loop.
      parsed.options.baseUrl = *value;
    } else if (IsOption(argument, "--rules")) {
      if (!parsed.rulesFile.empty()) {
        error = "only one --rules FILE may be given";
        return std::nullopt;
      }
      const auto value = OptionValue(arguments, i, "--rules", "a FILE", error);
      if (!value) return std::nullopt;
      parsed.rulesFile = *value;
    } else if (IsOption(argument, "--page")) {
      const auto value = OptionValue(arguments, i, "--page", "a FILE", error);
      if (!value) return std::nullopt;
      // The page files keep their command-line order, which the help text ties to the site's page
      // order.
      parsed.pageFiles.push_back(*value);
    } else if (argument.starts_with("-")) {
      error = "unknown option " + std::string(argument);
      return std::nullopt;
    } else if (parsed.site.empty()) {
      parsed.site = std::string(argument);
    } else {
      error = "only one SITE may be given";
      return std::nullopt;
    }
  }
  // Help and version skip every check below. They do not skip errors already raised in the loop,
  // such as an unknown option.
  if (parsed.help || parsed.version) return parsed;
  if (parsed.printRules) {
    // --print-rules still accepts --rules and flags such as --json; only a SITE and --page are
    // refused.
    if (!parsed.site.empty() || !parsed.pageFiles.empty()) {
      error = "--print-rules takes no SITE and no --page";
      return std::nullopt;
    }
    return parsed;
  }
  if (parsed.site.empty()) {
    error = "no SITE given";
    return std::nullopt;
  }
  if (parsed.site == kAllSites && !parsed.pageFiles.empty()) {
    error = "all takes no --page: run one SITE on its saved pages";
    return std::nullopt;
  }
  const std::string_view base = parsed.options.baseUrl;
  if (!base.empty() && !base.starts_with("http://") && !base.starts_with("https://")) {
    error = "--base-url must start with http:// or https://";
    return std::nullopt;
  }
  return parsed;
}

// Each site name gets a leading space, so names {"qq","youku"} give "SITE is one of: qq youku".
std::string UsageText(const std::vector<std::string_view>& siteNames) {
  std::string sites;
  for (std::string_view name : siteNames) {
    sites += ' ';
    sites += name;
  }
  return "Usage: raziriz-posters-cli SITE [options]\n"
         "       raziriz-posters-cli SITE --page FILE [--page FILE ...] [options]\n"
         "       raziriz-posters-cli --print-rules [--rules FILE]\n"
         "       raziriz-posters-cli --help | --version\n"
         "\n"
         "Fetches one site's carousel posters and prints one row per line:\n"
         "number, platform, title and image address, separated by tabs (UTF-8).\n"
         "\n"
         "SITE is one of:" + sites + "\n"
         "     " + std::string(kAllSites) + " (the nine sites at once, printed in this order)\n"
         "     " + std::string(kHomeSite) + " (the maker's poster page)\n"
         "\n"
         "  --json            print a JSON array of {number, platform, title, imageUrl}\n"
         "                    (with --download also file or error)\n"
         "  -o, --download DIR\n"
         "                    save the picture of every printed row into DIR, at most\n"
         "                    8 at once, as platform-number-title.ext; a file with the\n"
         "                    same bytes is skipped, one with other bytes kept (\" (2)\")\n"
         "  --connect-to HOST1:PORT1:HOST2:PORT2\n"
         "                    send requests for HOST1:PORT1 to HOST2:PORT2, as curl\n"
         "                    does (empty HOST1 or PORT1: any); may be repeated\n"
         "  --base-url URL    replace the scheme and host of every page address\n"
         "                    (for a local test server or a mirror)\n"
         "  --page FILE       read a page saved from a browser instead of fetching it;\n"
         "                    one --page per page of the site, in the site's page order\n"
         "                    (sohu: film, series, animation; 360: film, animation)\n"
         "  --print-rules     print the site rules as JSON (with --rules: as changed)\n"
         "  --rules FILE      use the site descriptions in FILE (JSON, as --print-rules\n"
         "                    prints them) for the sites it names\n"
         "  -q, --quiet       print no messages on standard error (the exit code stays)\n"
         "  -h, --help        show this text\n"
         "  --version         print the version\n"
         "\n"
         "Exit codes:\n"
         "  0  rows were printed (and every page and picture came)\n"
         "  1  a page or a picture could not be fetched (rows that came are still\n"
         "     printed; with all, the other sites still run), or output failed\n"
         "  2  usage error: unknown site or option, a missing argument, a bad\n"
         "     rules file or page file\n"
         "  3  every page came, but no slides were found (the site may have\n"
         "     changed its page)\n"
         "Messages on standard error name the site, the address and the reason.\n";
}

}  // namespace raziriz::cli
