#pragma once

#include <memory>
#include <string>

#include "agent/harness/sub_harness_context.hpp"

namespace brivel::agent {

class AgentHarness;
struct SubHarnessBlueprint;

/// Builds a sub-agent harness from a blueprint taken earlier, without the parent: a fresh
/// child session of the parent's, or a fork that copies the whole parent session (every
/// branch), in the blueprint's session library; the parent's prompt with the instructions
/// after it; the blueprint's tools, no extensions, no resources and the default compaction
/// settings. Throws what the session library, the event-log factory or the harness throws.
[[nodiscard]] std::shared_ptr<AgentHarness> spawnSubHarnessFromBlueprint(
    const SubHarnessBlueprint& blueprint, SubHarnessContext context,
    const std::string& instructions);

}  // namespace brivel::agent
