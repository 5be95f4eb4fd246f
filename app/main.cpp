// raziriz-posters: the window program.

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app_icon.h"
#include "app/main_window.h"
#include "app/qt_layer.h"
#include "app/site_rules_notice.h"
#include "net/curl_easy.h"
#include "raziriz_version.h"
#include "text/regex_matcher.h"

namespace {

// Qt's own message for a missing display is long and indirect; say it plainly.
bool DisplayAvailable() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// Reads the options; false (after a message on stderr) when they are not usable.
// --connect-to routes the sites' hosts elsewhere, as the command line's does,
// so the window can run against a local copy of the web.
bool ReadOptions(const QApplication& application) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Collects the carousel posters of nine video sites."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption connectTo(QStringLiteral("connect-to"),
                                     QStringLiteral("Send requests for HOST1:PORT1 to HOST2:PORT2 (repeatable)."),
                                     QStringLiteral("HOST1:PORT1:HOST2:PORT2"));
  parser.addOption(connectTo);
  if (!parser.parse(application.arguments())) {
    std::fprintf(stderr, "raziriz-posters: %s\n", qUtf8Printable(parser.errorText()));
    return false;
  }
  if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
  if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "raziriz-posters: unexpected argument '%s'\n",
                 qUtf8Printable(parser.positionalArguments().first()));
    return false;
  }
  std::vector<std::string> rules;
  for (const QString& value : parser.values(connectTo)) {
    std::string rule = value.toStdString();
    if (const std::string error = raziriz::ConnectToRuleError(rule); !error.empty()) {
      std::fprintf(stderr, "raziriz-posters: --connect-to %s: %s\n", rule.c_str(), error.c_str());
      return false;
    }
    rules.push_back(std::move(rule));
  }
  raziriz::SetConnectToRules(rules);
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!DisplayAvailable()) {
    std::fputs("raziriz-posters needs a graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
               "Without one, run it under a virtual display: xvfb-run -a raziriz-posters\n",
               stderr);
    return 1;
  }
  // libcurl's global set-up comes before any thread, Qt's included.
  const raziriz::CurlGlobal curl;
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(QString::fromUtf8(raziriz::kVersion.data(),
                                                        static_cast<qsizetype>(raziriz::kVersion.size())));
  if (!ReadOptions(application)) return 2;
  // The icon for every window, and the installed desktop entry the desktop
  // matches a running window to (its menu name and icon on Wayland).
  QApplication::setWindowIcon(raziriz::app::AppIcon());
  QGuiApplication::setDesktopFileName(QString::fromUtf8(raziriz::kAppId.data(),
                                                        static_cast<qsizetype>(raziriz::kAppId.size())));
  raziriz::app::InstallQtEventHooks();
  // The matcher shared by the window-thread sources exists before the window.
  (void)raziriz::SharedMatcher();

  raziriz::app::MainWindow window;
  window.show();
  raziriz::app::UseUserSiteRulesOrSaySo(window);
  return QApplication::exec();
}
