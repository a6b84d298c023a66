#include "app/platform/app_icon.hpp"

#include <QIcon>

namespace brivel::app {

QIcon appIcon() { return QIcon(QStringLiteral(":/brivel/brivel.png")); }

}  // namespace brivel::app
