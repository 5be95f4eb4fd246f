#pragma once
// The program's icon as the window shows it.

#include <QIcon>

namespace raziriz::app {

// The program's icon at every size it is drawn in (16 to 256 pixels), built
// into the program so the window has it without an installation. The same
// pictures are installed under the application id for the desktop's menu.
// Empty only if the build left the pictures out.
[[nodiscard]] QIcon AppIcon();

}  // namespace raziriz::app
