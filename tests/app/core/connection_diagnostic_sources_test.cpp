/*
 * Checks how app error texts and session, runtime and resource diagnostics are folded into one
 * optional banner state. The tests fill the public fields of a sources value and call
 * bannerState() again after each change, so the answer has to follow the current fields. An app
 * text that is present becomes the whole message and leaves the details empty; without one, the
 * message is a counted summary and each diagnostic gets a detail line. The helpers for the
 * summary, the runtime title and the severity are called on the class itself, so tables can check
 * them without building a banner.
 */
#include "app/core/connection_diagnostic_sources.hpp"

#include <gtest/gtest.h>

namespace brivel::app {
namespace {

using agent::AgentRuntimeDiagnostic;
using agent::AgentRuntimeDiagnosticAction;
using agent::AgentRuntimeDiagnosticSource;
using agent::ResourceDiagnostic;
using agent::ResourceDiagnosticSeverity;
using agent::SessionLibraryDiagnostic;
using agent::SessionLibraryDiagnosticSeverity;

// Severity and message are fixed so that cases differ only in source and action, the two inputs
// that choose the title.
AgentRuntimeDiagnostic runtimeDiagnostic(AgentRuntimeDiagnosticSource source,
                                         std::optional<AgentRuntimeDiagnosticAction> action) {
  AgentRuntimeDiagnostic diagnostic;
  diagnostic.source = source;
  diagnostic.severity = ResourceDiagnosticSeverity::error;
  diagnostic.message = "it broke";
  diagnostic.action = action;
  return diagnostic;
}

TEST(ConnectionDiagnostics, NothingToReportGivesNoState) {
  EXPECT_EQ(ConnectionDiagnosticSources{}.bannerState(), std::nullopt);
}

TEST(ConnectionDiagnostics, FirstPresentAppTextWinsAndHidesTheLines) {
  ConnectionDiagnosticSources sources;
  // This diagnostic stays set through the whole test. The empty details below therefore show that
  // a text holds the line back, not that there was nothing to list.
  sources.sessionDiagnostics = {{SessionLibraryDiagnosticSeverity::error, "read", "/s", "bad"}};
  sources.catalogError = "catalog failed";
  sources.bootstrapError = "Provider registration failed: x";
  EXPECT_EQ(sources.bannerState(),
            (ConnectionBannerState{"Provider registration failed: x", {}}));

  sources.bootstrapError.reset();
  sources.appError = "";  // present but empty still counts
  EXPECT_EQ(sources.bannerState(), (ConnectionBannerState{"", {}}));

  // With both catalogError and createFailure set, the catalog text wins; createFailure shows only
  // once catalogError is reset as well.
  sources.appError.reset();
  sources.createFailure = "create failed: no room";
  EXPECT_EQ(sources.bannerState(), (ConnectionBannerState{"catalog failed", {}}));
  sources.catalogError.reset();
  EXPECT_EQ(sources.bannerState(), (ConnectionBannerState{"create failed: no room", {}}));

  // The last text is gone, so the session line held back since the start comes through. The ASSERT
  // guards the dereference on the next line.
  sources.createFailure.reset();
  ASSERT_TRUE(sources.bannerState());
  EXPECT_EQ(sources.bannerState()->details.size(), 1u);
}

TEST(ConnectionDiagnostics, LinesInGroupOrderWithIdsAndSummary) {
  ConnectionDiagnosticSources sources;
  sources.sessionDiagnostics = {
      {SessionLibraryDiagnosticSeverity::error, "read session manifest", "/s/1.json", "torn"},
      {SessionLibraryDiagnosticSeverity::warning, "list", "/s", "slow"}};
  sources.runtimeDiagnostic =
      runtimeDiagnostic(AgentRuntimeDiagnosticSource::llm, AgentRuntimeDiagnosticAction::retry);
  const auto state = sources.bannerState();
  ASSERT_TRUE(state);
  // A group with nothing in it is left out of the summary: no resources were set, so no "0
  // resource issues" appears.
  EXPECT_EQ(state->message, "2 session issues, 1 runtime issue");
  ASSERT_EQ(state->details.size(), 3u);
  // The id joins group, position, operation and path with hyphens. The position keeps two
  // diagnostics with the same operation and path apart.
  EXPECT_EQ(state->details[0],
            (ConnectionDiagnosticDetail{"session-0-read session manifest-/s/1.json", "Sessions",
                                        "error", "read session manifest", "/s/1.json", "torn"}));
  EXPECT_EQ(state->details[1].id, "session-1-list-/s");
  EXPECT_EQ(state->details[1].severity, "warning");
  // A runtime line has no operation or path of its own: the title made from the action stands in
  // the operation's place, the path stays nullopt, and the id needs only the source.
  EXPECT_EQ(state->details[2],
            (ConnectionDiagnosticDetail{"runtime-llm", "Runtime", "error",
                                        "Retryable runtime failure", std::nullopt, "it broke"}));

  ConnectionDiagnosticSources resources;
  // One path is absent and one is present but empty. Both ids end in a bare hyphen, yet the path
  // field must keep the two cases apart.
  resources.resourceDiagnostics = {
      ResourceDiagnostic{ResourceDiagnosticSeverity::warning, "skills", std::nullopt, "no name"},
      ResourceDiagnostic{ResourceDiagnosticSeverity::warning, "context", std::string(), "empty"}};
  const auto resourceState = resources.bannerState();
  ASSERT_TRUE(resourceState);
  EXPECT_EQ(resourceState->message, "2 resource issues");
  EXPECT_EQ(resourceState->details[0].id, "resource-0-skills-");
  EXPECT_EQ(resourceState->details[0].path, std::nullopt);
  EXPECT_EQ(resourceState->details[1].id, "resource-1-context-");
  EXPECT_EQ(resourceState->details[1].path, std::optional<std::string>(""));
}

TEST(ConnectionDiagnostics, SummaryCounts) {
  struct Case {
    std::size_t sessions, runtime, resources;
    const char* expected;
  };
  // Only a count of exactly 1 takes the singular, 1200 is written without a thousands separator,
  // and three zeros give an empty string.
  for (const auto& item : {Case{2, 1, 0, "2 session issues, 1 runtime issue"},
                           Case{0, 0, 3, "3 resource issues"}, Case{0, 0, 1, "1 resource issue"},
                           Case{1, 0, 1, "1 session issue, 1 resource issue"},
                           Case{1200, 0, 0, "1200 session issues"}, Case{0, 0, 0, ""}}) {
    SCOPED_TRACE(item.expected);
    EXPECT_EQ(ConnectionDiagnosticSources::diagnosticSummary(item.sessions, item.runtime,
                                                             item.resources),
              item.expected);
  }
}

TEST(ConnectionDiagnostics, RuntimeTitleByActionThenSource) {
  using Source = AgentRuntimeDiagnosticSource;
  using Action = AgentRuntimeDiagnosticAction;
  struct Case {
    Source source;
    std::optional<Action> action;
    const char* title;
  };
  // An action decides before the source is looked at: tool with signIn gives "Sign-in required",
  // not "Tool failed". Only with no action does the source choose the title.
  for (const auto& item : {Case{Source::tool, Action::signIn, "Sign-in required"},
                           Case{Source::llm, Action::retry, "Retryable runtime failure"},
                           Case{Source::turn, Action::compactContext, "Context compaction required"},
                           Case{Source::turn, std::nullopt, "Turn failed"},
                           Case{Source::llm, std::nullopt, "LLM call failed"},
                           Case{Source::tool, std::nullopt, "Tool failed"},
                           Case{Source::command, std::nullopt, "Command failed"},
                           Case{Source::session, std::nullopt, "Session action failed"},
                           Case{Source::compaction, std::nullopt, "Compaction failed"}}) {
    SCOPED_TRACE(item.title);
    EXPECT_EQ(ConnectionDiagnosticSources::runtimeDiagnosticTitle(
                  runtimeDiagnostic(item.source, item.action)),
              item.title);
  }
}

TEST(ConnectionDiagnostics, SeverityIsCapitalised) {
  EXPECT_EQ(ConnectionDiagnosticSources::capitalizedSeverity("error"), "Error");
  EXPECT_EQ(ConnectionDiagnosticSources::capitalizedSeverity("warning"), "Warning");
  // The rest of each word is lowered and every word gets a capital, so "sOME thing" becomes "Some
  // Thing".
  EXPECT_EQ(ConnectionDiagnosticSources::capitalizedSeverity("sOME thing"), "Some Thing");
}

}  // namespace
}  // namespace brivel::app
