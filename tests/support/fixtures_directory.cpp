/*
 * Turns the BRIVEL_FIXTURES_DIR macro into one shared string, built on first call.
 */
#include "support/fixtures_directory.hpp"

namespace brivel {

const std::string& fixturesDirectory() {
  static const std::string directory = BRIVEL_FIXTURES_DIR;
  return directory;
}

}  // namespace brivel
