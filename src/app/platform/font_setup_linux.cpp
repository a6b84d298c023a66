/*
 * Has the reader thread load fontconfig's configuration through FcInit.
 */
#include <fontconfig/fontconfig.h>

#include "app/platform/font_setup.hpp"

namespace brivel::app {

FontSetup::FontSetup() : reader_([] { FcInit(); }) {}

}  // namespace brivel::app
