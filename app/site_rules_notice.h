#pragma once
// The window's side of the user's site rules file: read at start, and a file
// that is refused is said so in a message box.

#include <QWidget>

namespace raziriz::app {

// Puts the user's site rules file (see UserSiteRulesPath) to use when there is
// one. A file that is refused leaves the built-in table in use and shows one
// message box over `window` naming the file and what is wrong; the box does not
// hold up the window. Call at start, before any source runs.
void UseUserSiteRulesOrSaySo(QWidget& window);

}  // namespace raziriz::app
