#pragma once

// Helpers shared by the tests of the streamed-content, tool-call and compaction payloads:
// fixture loading, stored-form checks and a table runner for refused documents.

#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/json_coding.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent::testing {

/// The description the readers of case-keyed enumerations give for zero or several case keys.
inline constexpr const char* kKeyCountDescription = "Invalid number of keys found, expected one.";

/// A fixture document under tests/fixtures/agent/events/.
inline Json readEventFixture(std::string_view name) {
  std::ifstream file(fixturesDirectory() + "/agent/events/" + std::string(name));
  std::stringstream text;
  text << file.rdbuf();
  return platform::parseJson(text.str());
}

template <class T>
T readJson(std::string_view text) {
  return platform::decode<T>(platform::parseJson(text));
}

template <class T>
std::string writeJson(const T& value) {
  return platform::dumpJson(platform::encode(value));
}

/// `value` is written exactly as `forms[name]`, member order included, and reads back equal.
template <class T>
void expectWrittenForm(const Json& forms, const char* name, const T& value) {
  SCOPED_TRACE(name);
  const auto& stored = forms.at(name);
  EXPECT_EQ(platform::dumpJson(platform::encode(value)), platform::dumpJson(stored));
  EXPECT_TRUE(platform::decode<T>(stored) == value);
}

/// `forms[name]` (for instance with its keys sorted, as the event log stores them) reads as
/// `value`.
template <class T>
void expectReadsAs(const Json& forms, const char* name, const T& value) {
  SCOPED_TRACE(name);
  EXPECT_TRUE(platform::decode<T>(forms.at(name)) == value);
}

/// The error that reading `text` as T throws; a test failure when it reads.
template <class T>
platform::JsonDecodingError decodingErrorOf(std::string_view text) {
  try {
    (void)readJson<T>(text);
  } catch (const platform::JsonDecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "read without error";
  return platform::JsonDecodingError::dataCorrupted("read without error");
}

/// A document that must not read, with the error it must give.
struct RefusedDocument {
  platform::JsonDecodingError (*decode)(std::string_view);
  const char* json;
  platform::JsonDecodingError::Kind kind;
  const char* codingPath;
  /// Checked only when given: most descriptions are the JSON reader's own wording.
  const char* description = nullptr;
};

inline void expectRefused(std::span<const RefusedDocument> documents) {
  for (const auto& document : documents) {
    SCOPED_TRACE(document.json);
    const auto error = document.decode(document.json);
    EXPECT_EQ(platform::toString(error.kind()), platform::toString(document.kind));
    EXPECT_EQ(error.codingPath(), document.codingPath);
    if (document.description != nullptr) {
      EXPECT_EQ(error.description(), document.description);
    }
  }
}

}  // namespace brivel::agent::testing
