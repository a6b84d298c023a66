#include "app/platform/font_warm_up.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace brivel::app {

FontWarmUp::FontWarmUp()
    : reader_([] {
        (void)QFontDatabase::families();
        // A layout of the default font: its family's fallbacks are looked up then. The engine
        // loaded here stays with this thread; the database's entries are the ones shared.
        (void)QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("Brivel"));
      }) {}

}  // namespace brivel::app
