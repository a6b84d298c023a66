#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/harness/sub_harness_context.hpp"
#include "agent/loop/agent_tool_result.hpp"
#include "agent/messages/json_value.hpp"

namespace brivel::agent {

class ExecutionEnv;

/// `fork` for exactly "fork", `fresh` for anything else or nothing.
[[nodiscard]] SubHarnessContext subHarnessContextFrom(const std::optional<std::string>& text);
/// The string member `key` of an object, or nothing.
[[nodiscard]] std::optional<std::string> stringArgument(const JSONValue& args,
                                                        std::string_view key);
/// A task tool's result: one text block, `details` as given (null by default).
[[nodiscard]] AgentToolResult taskToolResult(std::string text, JSONValue details = nullptr);
/// A byte count in mebibytes with one decimal, as "%.1f" writes it.
[[nodiscard]] std::string formatMebibytes(uint64_t bytes);
/// Up to `limit` bytes from the start of the file, cut back to a whole UTF-8 character and
/// with ill-formed bytes replaced by U+FFFD, so that a huge file is never read whole.
[[nodiscard]] std::string readFilePrefix(const std::string& path, std::size_t limit);

}  // namespace brivel::agent
