/*
 * Applies the user's site rules file and, when UseUserSiteRules returns error text, shows that
 * text in a warning box over the window that frees itself once closed.
 */
#include "app/site_rules_notice.h"

#include <QMessageBox>

#include <optional>
#include <string>

#include "app/qt_layer.h"
#include "sources/site_rules_json.h"

namespace raziriz::app {

void UseUserSiteRulesOrSaySo(QWidget& window) {
  const std::optional<std::string> error = UseUserSiteRules();
  if (!error) return;
  const std::string text = *error + "\n\nThe window uses its built-in site rules instead.";
  auto* box = MakeChild<QMessageBox>(QMessageBox::Warning, QStringLiteral("Site rules not used"),
                                     QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                                     QMessageBox::Ok, &window);
  box->setObjectName(QStringLiteral("siteRulesMessage"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once rather than waiting like exec(), so start-up goes on while the box is
  // shown.
  box->open();
}

}  // namespace raziriz::app
