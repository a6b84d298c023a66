#pragma once

#include <string>

namespace brivel {

/// The absolute path of `tests/fixtures` in the source tree the tests were built from. Kept
/// out of the test sources themselves so that a clone in another folder still finds them all
/// in the compiler cache.
const std::string& fixturesDirectory();

}  // namespace brivel
