#include "app/app_icon.h"

#include <QDirIterator>

// Outside any namespace, as Qt's resource initialiser has to be.
static void InitIconResource() { Q_INIT_RESOURCE(raziriz_icons); }

namespace raziriz::app {

QIcon AppIcon() {
  // In a static library nothing else pulls the resource's object file in.
  InitIconResource();
  // The build embeds one file per size under ":/icons" ("16x16.png", ...),
  // each the same picture.
  QIcon icon;
  QDirIterator pictures(QStringLiteral(":/icons"), {QStringLiteral("*.png")}, QDir::Files);
  while (pictures.hasNext()) icon.addFile(pictures.next());
  return icon;
}

}  // namespace raziriz::app
