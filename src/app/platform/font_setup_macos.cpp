/*
 * Starts no thread, so reader_ stays empty and joins nothing.
 */
#include "app/platform/font_setup.hpp"

namespace brivel::app {

FontSetup::FontSetup() = default;

}  // namespace brivel::app
