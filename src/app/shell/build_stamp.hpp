#pragma once

#include <string_view>

namespace brivel::app {

/// What the program names as its build: the commit it was built from, or the build a packager
/// named; empty when neither was known. Defined by a source generated at every build of the
/// program (build_stamp.cmake), which only the program itself compiles: the library and its
/// tests never change with the commit.
[[nodiscard]] std::string_view buildStamp();

}  // namespace brivel::app
