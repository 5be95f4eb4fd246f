#include "cli/arguments.h"

namespace raziriz::cli {
namespace {

// The value of an option given as "--name VALUE" or "--name=VALUE"; nothing, with
// `error` set, when the value is missing or empty. `i` moves past a separate value.
std::optional<std::string> OptionValue(const std::vector<std::string_view>& arguments, std::size_t& i,
                                       std::string_view name, std::string_view what, std::string& error) {
  const std::string_view argument = arguments[i];
  std::string value;
  if (argument == name) {
    if (i + 1 < arguments.size()) value = std::string(arguments[++i]);
  } else {
    value = std::string(argument.substr(name.size() + 1));
  }
  if (value.empty()) {
    error = std::string(name) + " needs " + std::string(what);
    return std::nullopt;
  }
  return value;
}

bool IsOption(std::string_view argument, std::string_view name) {
  return argument == name || (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=');
}

}  // namespace

std::optional<Arguments> ParseArguments(const std::vector<std::string_view>& arguments, std::string& error) {
  Arguments parsed;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      parsed.help = true;
    } else if (argument == "--version") {
      parsed.version = true;
    } else if (argument == "--json") {
      parsed.json = true;
    } else if (argument == "--print-rules") {
      parsed.printRules = true;
    } else if (IsOption(argument, "--base-url")) {
      const auto value = OptionValue(arguments, i, "--base-url", "a URL", error);
      if (!value) return std::nullopt;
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
  if (parsed.help || parsed.version) return parsed;
  if (parsed.printRules) {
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
  const std::string_view base = parsed.options.baseUrl;
  if (!base.empty() && !base.starts_with("http://") && !base.starts_with("https://")) {
    error = "--base-url must start with http:// or https://";
    return std::nullopt;
  }
  return parsed;
}

std::string UsageText(const std::vector<std::string_view>& siteNames) {
  std::string sites;
  for (std::string_view name : siteNames) {
    sites += ' ';
    sites += name;
  }
  return "Usage: raziriz-posters-cli SITE [--json] [--base-url URL] [--rules FILE] [--page FILE ...]\n"
         "       raziriz-posters-cli --print-rules [--rules FILE]\n"
         "       raziriz-posters-cli --help | --version\n"
         "\n"
         "Fetches one site's carousel posters and prints one row per line:\n"
         "number, platform, title and image address, separated by tabs (UTF-8).\n"
         "\n"
         "SITE is one of:" + sites + " " + std::string(kHomeSite) + " (the maker's poster page)\n"
         "\n"
         "  --json          print a JSON array of {number, platform, title, imageUrl}\n"
         "  --base-url URL  replace the scheme and host of every page address\n"
         "                  (for a local test server or a mirror)\n"
         "  --page FILE     read a page saved from a browser instead of fetching it;\n"
         "                  one --page per page of the site, in the site's page order\n"
         "                  (sohu: film, series, animation; 360: film, animation)\n"
         "  --print-rules   print the site rules as JSON (with --rules: as changed)\n"
         "  --rules FILE    use the site descriptions in FILE (JSON, as --print-rules\n"
         "                  prints them) for the sites it names\n"
         "  --help          show this text\n"
         "  --version       print the version\n"
         "\n"
         "Exit codes: 0 the site ran (also when it found nothing), 1 output failed,\n"
         "2 wrong arguments, an unreadable --page file or a refused rules file.\n";
}

}  // namespace raziriz::cli
