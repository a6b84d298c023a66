#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/messages/message_json_support.hpp"
#include "platform/json_coding.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent::test {

/// A stored failure form from tests/fixtures/agent/failures/.
inline Json loadFailureFixture(const std::string& name) {
  std::ifstream file(fixturesDirectory() + "/agent/failures/" + name);
  if (!file) throw std::runtime_error("missing fixture " + name);
  std::stringstream buffer;
  buffer << file.rdbuf();
  return platform::parseJson(buffer.str());
}

/// Expects the fixture array `name` to hold exactly the encodings of `values`, in order and
/// member for member (so a renamed or reordered key fails), and each entry to read back equal.
template <class T>
void expectFixtureRoundTrip(const std::string& name, const std::vector<T>& values) {
  const auto fixture = loadFailureFixture(name);
  ASSERT_TRUE(fixture.is_array());
  ASSERT_EQ(fixture.size(), values.size()) << name;
  for (std::size_t index = 0; index < values.size(); ++index) {
    SCOPED_TRACE(name + " entry " + std::to_string(index) + ": " + fixture[index].dump());
    EXPECT_EQ(platform::dumpJson(platform::encode(values[index])),
              platform::dumpJson(fixture[index]));
    EXPECT_TRUE(platform::decode<T>(fixture[index]) == values[index]);
  }
}

inline constexpr auto kKeyCountDescription = "Invalid number of keys found, expected one.";

}  // namespace brivel::agent::test
