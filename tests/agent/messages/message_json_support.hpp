#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/json_coding.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent::test {

/// A stored message form from tests/fixtures/agent/messages/.
inline Json loadMessageFixture(const std::string& name) {
  std::ifstream file(fixturesDirectory() + "/agent/messages/" + name);
  if (!file) throw std::runtime_error("missing fixture " + name);
  std::stringstream buffer;
  buffer << file.rdbuf();
  return platform::parseJson(buffer.str());
}

/// The error that reading `json` as T throws, or none (a test failure) when it reads.
template <class T>
std::optional<platform::JsonDecodingError> decodingError(const Json& json) {
  try {
    (void)platform::decode<T>(json);
  } catch (const platform::JsonDecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "read without error: " << json.dump();
  return std::nullopt;
}

/// Expects reading `json` as T to fail with `kind` at `codingPath`.
template <class T>
void expectDecodingError(const Json& json, platform::JsonDecodingError::Kind kind,
                         const std::string& codingPath) {
  const auto error = decodingError<T>(json);
  if (!error) return;
  EXPECT_EQ(platform::toString(error->kind()), platform::toString(kind)) << error->what();
  EXPECT_EQ(error->codingPath(), codingPath) << error->what();
}

}  // namespace brivel::agent::test
