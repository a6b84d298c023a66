/*
 * Gives tests the bytes of a named fixture, looked up in agent/event_log below the fixtures
 * directory and read with the session history helper.
 */
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "agent/session/history_store_test_support.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent::event_log_testing {

inline std::string eventLogFixture(std::string_view name) {
  return history_testing::readBytes(std::filesystem::path(fixturesDirectory()) / "agent" /
                                    "event_log" / name);
}

}  // namespace brivel::agent::event_log_testing
