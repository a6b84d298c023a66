/*
 * Reduces a window's collected errors and problems to one optional banner. An app-level text wins
 * outright and the lists are then not consulted; otherwise three builders turn their own
 * diagnostics into lines, and the sizes of those results feed the summary, so its counts match the
 * lines shown. Everything is derived afresh from the fields, and nothing here changes them.
 */
#include "app/core/connection_diagnostic_sources.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace brivel::app {

namespace {

// A count of 0 adds no part, which keeps stray commas out of the joined summary. A count of 1
// takes the singular: 1 and "runtime" give "1 runtime issue".
void appendCount(std::vector<std::string>& parts, std::size_t count, const char* noun) {
  if (count == 0) return;
  parts.push_back(count == 1 ? fmt::format("1 {} issue", noun)
                             : fmt::format("{} {} issues", count, noun));
}

}  // namespace

std::optional<ConnectionBannerState> ConnectionDiagnosticSources::bannerState() const {
  // The order of this list is the priority: a bootstrap error hides a catalogue error that is
  // present at the same time.
  for (const auto* text :
       {&bootstrapError, &credentialError, &appError, &catalogError, &createFailure}) {
    if (text->has_value()) return ConnectionBannerState{**text, {}};
  }
  auto sessions = sessionDiagnosticDetails();
  auto runtime = runtimeDiagnosticDetails();
  auto resources = resourceDiagnosticDetails();
  if (sessions.empty() && runtime.empty() && resources.empty()) return std::nullopt;
  ConnectionBannerState state;
  // The sizes must be read before the next line moves the session lines away, since a moved-from
  // vector has no dependable size.
  state.message = diagnosticSummary(sessions.size(), runtime.size(), resources.size());
  state.details = std::move(sessions);
  state.details.insert(state.details.end(), runtime.begin(), runtime.end());
  state.details.insert(state.details.end(), resources.begin(), resources.end());
  return state;
}

std::vector<ConnectionDiagnosticDetail> ConnectionDiagnosticSources::sessionDiagnosticDetails()
    const {
  std::vector<ConnectionDiagnosticDetail> details;
  for (std::size_t index = 0; index < sessionDiagnostics.size(); ++index) {
    const auto& diagnostic = sessionDiagnostics[index];
    // The index keeps ids distinct when two problems share an operation and a path. It is a
    // position, so an entry's id changes when an earlier one goes away.
    details.push_back({fmt::format("session-{}-{}-{}", index, diagnostic.operation, diagnostic.path),
                       "Sessions", std::string(agent::toString(diagnostic.severity)),
                       diagnostic.operation, diagnostic.path, diagnostic.reason});
  }
  return details;
}

std::vector<ConnectionDiagnosticDetail> ConnectionDiagnosticSources::runtimeDiagnosticDetails()
    const {
  if (!runtimeDiagnostic) return {};
  const auto& diagnostic = *runtimeDiagnostic;
  // There is at most one runtime line, so the source alone is enough for its id and no index is
  // needed.
  return {{fmt::format("runtime-{}", agent::toString(diagnostic.source)), "Runtime",
           std::string(agent::toString(diagnostic.severity)), runtimeDiagnosticTitle(diagnostic),
           std::nullopt, diagnostic.message}};
}

std::vector<ConnectionDiagnosticDetail> ConnectionDiagnosticSources::resourceDiagnosticDetails()
    const {
  std::vector<ConnectionDiagnosticDetail> details;
  for (std::size_t index = 0; index < resourceDiagnostics.size(); ++index) {
    const auto& diagnostic = resourceDiagnostics[index];
    // A missing path becomes empty text in the id only, while the line's own path stays absent:
    // index 2 with source "skills" and no path gives "resource-2-skills-".
    details.push_back({fmt::format("resource-{}-{}-{}", index, diagnostic.source,
                                   diagnostic.path.value_or("")),
                       "Resources", std::string(agent::toString(diagnostic.severity)),
                       diagnostic.source, diagnostic.path, diagnostic.message});
  }
  return details;
}

std::string ConnectionDiagnosticSources::diagnosticSummary(std::size_t sessionCount,
                                                           std::size_t runtimeCount,
                                                           std::size_t resourceCount) {
  // Counts of 2, 0 and 1 leave two parts and give "2 session issues, 1 resource issue".
  std::vector<std::string> parts;
  appendCount(parts, sessionCount, "session");
  appendCount(parts, runtimeCount, "runtime");
  appendCount(parts, resourceCount, "resource");
  return fmt::format("{}", fmt::join(parts, ", "));
}

std::string ConnectionDiagnosticSources::runtimeDiagnosticTitle(
    const agent::AgentRuntimeDiagnostic& diagnostic) {
  using agent::AgentRuntimeDiagnosticAction;
  using agent::AgentRuntimeDiagnosticSource;
  // The action outranks the source because it tells the user what to do: an llm failure that
  // suggests signIn reads "Sign-in required", not "LLM call failed".
  if (diagnostic.action) {
    switch (*diagnostic.action) {
      case AgentRuntimeDiagnosticAction::signIn:
        return "Sign-in required";
      case AgentRuntimeDiagnosticAction::retry:
        return "Retryable runtime failure";
      case AgentRuntimeDiagnosticAction::compactContext:
        return "Context compaction required";
    }
  }
  // Neither switch has a default label, so a compiler can warn when an enumerator is added without
  // a title. An action that matches no case also ends up here.
  switch (diagnostic.source) {
    case AgentRuntimeDiagnosticSource::turn:
      return "Turn failed";
    case AgentRuntimeDiagnosticSource::llm:
      return "LLM call failed";
    case AgentRuntimeDiagnosticSource::tool:
      return "Tool failed";
    case AgentRuntimeDiagnosticSource::command:
      return "Command failed";
    case AgentRuntimeDiagnosticSource::session:
      return "Session action failed";
    case AgentRuntimeDiagnosticSource::compaction:
      return "Compaction failed";
  }
  // Reached only by a source value outside the cases above.
  return "Session action failed";
}

std::string ConnectionDiagnosticSources::capitalizedSeverity(const std::string& severity) {
  std::string result = severity;
  bool atWordStart = true;
  for (auto& character : result) {
    const bool isLetter = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
    if (isLetter) {
      // Bit 0x20 is what separates the two cases of an ASCII letter: clearing it turns 'w' (0x77)
      // into 'W' (0x57), and setting it goes the other way. Other bytes, including those of
      // multi-byte UTF-8 characters, pass unchanged.
      character = static_cast<char>(atWordStart ? (character & ~0x20) : (character | 0x20));
    }
    // Only a space, tab or newline opens a new word, so "sign-in ERROR" becomes "Sign-in Error"
    // with the letter after the hyphen kept small.
    atWordStart = character == ' ' || character == '\t' || character == '\n';
  }
  return result;
}

}  // namespace brivel::app
