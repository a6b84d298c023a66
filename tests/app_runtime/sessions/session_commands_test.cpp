#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "agent/harness/agent_harness.hpp"
#include "agent/io/agent_failure.hpp"
#include "app_runtime/sessions/attachment_error.hpp"
#include "app_runtime/sessions/prompt_content.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "platform/base64.hpp"

namespace brivel::runtime {
namespace {

using agent::AgentContent;
using agent::AgentMedia;
using agent::ContentBlock;
using session_testing::anthropicSelection;
using session_testing::Recorder;
using session_testing::SessionFixture;

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

AgentMedia medium(AgentMedia::Source source, std::string mediaType,
                  std::optional<std::string> filename = std::nullopt) {
  AgentMedia media;
  media.source = std::move(source);
  media.mediaType = std::move(mediaType);
  media.filename = std::move(filename);
  return media;
}

TEST(PromptContent, ConvertsEachBlockAfterTheText) {
  const auto data = platform::encodeBase64(std::string_view("PNGDATA-and-more-bytes"));
  const auto raw = bytes("PNGDATA-and-more-bytes");
  const struct {
    const char* name;
    ContentBlock block;
    std::optional<AgentContent> item;
  } cases[] = {
      {"text", ContentBlock::text("more"), AgentContent::text("more")},
      {"image data", ContentBlock::image("image/png", data),
       AgentContent::image(medium(AgentMedia::Source::bytes(raw), "image/png"))},
      {"URL wins over data", ContentBlock::image("image/png", data, "https://x/y.png"),
       AgentContent::image(medium(AgentMedia::Source::url("https://x/y.png"), "image/png"))},
      {"MIME line breaks", ContentBlock::image("image/png", data.substr(0, 8) + "\r\n" + data.substr(8)),
       AgentContent::image(medium(AgentMedia::Source::bytes(raw), "image/png"))},
      {"audio loses its transcript", ContentBlock::audio("audio/wav", data, std::nullopt, "said"),
       AgentContent::audio(medium(AgentMedia::Source::bytes(raw), "audio/wav"))},
      {"video loses its duration", ContentBlock::video("video/mp4", std::nullopt, "https://v", 3.5),
       AgentContent::video(medium(AgentMedia::Source::url("https://v"), "video/mp4"))},
      {"file keeps its name", ContentBlock::file("text/plain", "a.txt", data),
       AgentContent::file(medium(AgentMedia::Source::bytes(raw), "text/plain", "a.txt"))},
      {"media with neither", ContentBlock::image("image/png"), std::nullopt},
      {"unknown", ContentBlock::unknown("widget", agent::JSONValue(true)), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto content = promptContent("", {c.block});
    ASSERT_EQ(content.front(), AgentContent::text(""));
    if (!c.item) {
      EXPECT_EQ(content.size(), 1U);
      continue;
    }
    ASSERT_EQ(content.size(), 2U);
    EXPECT_EQ(content[1], *c.item);
  }
}

TEST(PromptContent, InvalidBase64FailsInsteadOfSendingTheText) {
  for (const auto* data : {"not base64!", "QUJD RA==", "QUJ"}) {
    SCOPED_TRACE(data);
    try {
      static_cast<void>(promptContent("look", {ContentBlock::image("image/jpeg", data)}));
      ADD_FAILURE() << "accepted";
    } catch (const AttachmentError& failure) {
      EXPECT_EQ(failure.kind(), AttachmentError::Kind::notBase64);
      EXPECT_EQ(failure.mediaType(), "image/jpeg");
      EXPECT_STREQ(failure.what(), "the image/jpeg attachment is not valid base64 data");
    }
  }
}

// Every way a send can be refused before its prompt reaches the harness: the prompt comes back
// to whoever sent it (its text and its attachments' count), after the failure is recorded, in
// words a person reads, with nothing of the engine's own names, and nothing goes out.
TEST(Session, EveryRefusedSendIsToldInAPersonsWordsAndHandedBack) {
  const AttachmentDraft picture{"id-1", {}, "UE5H", "image/png", std::nullopt, {}, {}};
  const AttachmentDraft broken{"id-2", {}, "not base64!", "image/jpeg", std::nullopt, {}, {}};
  const auto withRoute = [](const std::string& route) {
    return ComposerSelection{ModelSelection{"claude-test-1", route}, {}, {}};
  };
  struct Case {
    const char* name;
    // Whether the session is started before the send.
    bool isStarted = true;
    // Where the custom endpoint stored with the OpenAI key points, if anywhere.
    std::optional<std::string> endpoint;
    std::function<void(Session&)> send;
    SentPrompt refused;
    std::string told;
  };
  const Case cases[] = {
      {"a stored route the model table no longer holds",
       true,
       std::nullopt,
       [&](Session& session) { session.send("Keep this prompt", {picture}, withRoute("retired")); },
       {"Keep this prompt", 1},
       "send failed: The chosen model\u2019s route \u201cretired\u201d is no longer available. "
       "Choose another model, then try again."},
      {"a custom endpoint a key must not be sent to",
       true,
       "http://example.com/v1",
       [&](Session& session) { session.send("Keep this prompt", {}, withRoute("openai")); },
       {"Keep this prompt", 0},
       "send failed: The custom endpoint saved for \u201copenai\u201d is not used: a key goes "
       "only over https, or over http to this computer. Correct the endpoint in Settings, or "
       "choose another model, then try again."},
      {"an attachment that cannot be read",
       true,
       std::nullopt,
       [&](Session& session) {
         session.send("Keep this prompt", {picture, broken}, std::nullopt);
       },
       {"Keep this prompt", 2},
       "send failed: The image/jpeg attachment could not be read: its data is damaged. Remove it "
       "and attach the file again, then try again."},
      {"no session open",
       false,
       std::nullopt,
       [&](Session& session) {
         session.send("Keep this prompt", {picture}, withRoute("anthropic"));
       },
       {"Keep this prompt", 1},
       "send failed: The session is not open. Open it again, then try again."},
      {"a follow-up with no session open",
       false,
       std::nullopt,
       [&](Session& session) { session.sendFollowUp("Keep this prompt", {}); },
       {"Keep this prompt", 0},
       "send failed: The session is not open. Open it again, then try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture fixture;
    auto models = fixture.models();
    if (c.endpoint) {
      models.customEndpoint = [endpoint = *c.endpoint](const std::string& provider) {
        return provider == "openai" ? std::optional(endpoint) : std::nullopt;
      };
    }
    auto session = Session::create(fixture.bindings(), fixture.createStored(),
                                   fixture.main.executor(), models);
    if (c.isStarted) {
      fixture.start(*session);
      ASSERT_TRUE(session->isStarted().value());
      session->harness().value()->waitForIdle();
      fixture.main.drain();
    }
    std::optional<std::string> errorAtRefusal;
    Recorder<SentPrompt> refused(session->refusedPrompt());
    const auto token = session->refusedPrompt().subscribe(
        [&](const SentPrompt&) { errorAtRefusal = session->error().value(); });
    c.send(*session);
    fixture.waitFor([&] { return !refused.values().empty(); }, "the refusal");
    session->refusedPrompt().unsubscribe(token);
    if (const auto& harness = session->harness().value()) harness->waitForIdle();
    fixture.main.drain();
    EXPECT_EQ(refused.values(), std::vector<SentPrompt>{c.refused});
    EXPECT_EQ(errorAtRefusal, c.told) << "recorded before the prompt is handed back";
    EXPECT_EQ(session->error().value(), c.told);
    ASSERT_TRUE(session->runtimeDiagnostic().value().has_value());
    EXPECT_EQ(session->runtimeDiagnostic().value()->message, c.told);
    EXPECT_EQ(c.told.find("Internal error"), std::string::npos);
    EXPECT_TRUE(fixture.server.received().empty());
  }
}

// A start that fails hands back the first prompt it was to send once started.
TEST(Session, AStartThatFailsHandsBackItsFirstPrompt) {
  SessionFixture fixture;
  // Never stored: the start finds no record of it.
  agent::SessionMetadata missing;
  missing.id = "never-stored";
  missing.cwd = fixture.workspace.string();
  auto session = fixture.makeSession(missing);
  Recorder<SentPrompt> refused(session->refusedPrompt());
  const AttachmentDraft picture{"id-1", {}, "UE5H", "image/png", std::nullopt, {}, {}};
  fixture.start(*session, SessionStartOptions{.initialText = "Keep this prompt",
                                              .initialAttachments = {picture}});
  fixture.main.drain();
  EXPECT_FALSE(session->isStarted().value());
  EXPECT_EQ(refused.values(), (std::vector<SentPrompt>{{"Keep this prompt", 1}}));
  EXPECT_TRUE(session->error().value().value_or("").starts_with("start failed: "));
  EXPECT_TRUE(fixture.server.received().empty());
}

// Refusals come back in the order the prompts were sent, wherever each was refused: one
// refused as its command ran comes back ahead of one sent after it whose choice could not be
// resolved at once.
TEST(Session, RefusedSendsComeBackInTheOrderTheyWereSent) {
  SessionFixture fixture;
  auto session = fixture.makeSession(fixture.createStored());
  fixture.start(*session);
  ASSERT_TRUE(session->isStarted().value());
  Recorder<SentPrompt> refused(session->refusedPrompt());
  const AttachmentDraft broken{"id-2", {}, "not base64!", "image/jpeg", std::nullopt, {}, {}};
  session->send("First", {broken}, std::nullopt);
  session->send("Second", {}, ComposerSelection{ModelSelection{"m", "retired"}, {}, {}});
  fixture.waitFor([&] { return refused.values().size() == 2; }, "both refusals");
  EXPECT_EQ(refused.values(), (std::vector<SentPrompt>{{"First", 1}, {"Second", 0}}));
  EXPECT_NE(session->error().value().value_or("").find("retired"), std::string::npos);
}

TEST(AttachmentDraft, ResizeNoteAndContentPart) {
  AttachmentDraft draft{"id-1", bytes("thumb"), "QUJD", "image/jpeg", "photo.jpg",
                        {4032.9, 3024}, {2000, 1500}};
  EXPECT_TRUE(draft.wasResized());
  EXPECT_EQ(draft.resizeNote(),
            "[Image: original 4032\u00d73024, resized to 2000\u00d71500 to fit limits]");
  EXPECT_EQ(draft.contentPart(), ContentBlock::image("image/jpeg", "QUJD", std::nullopt));
  draft.originalPixelSize = draft.resizedPixelSize;
  EXPECT_FALSE(draft.wasResized());
  EXPECT_FALSE(draft.resizeNote());
  auto other = draft;
  other.filename.reset();
  EXPECT_NE(other, draft);
}

// Without a harness nothing is sent; the failures are recorded under the command's name, and
// the commands that need no harness record nothing.
TEST(Session, CommandsWithoutAHarness) {
  SessionFixture fixture;
  const auto stored = fixture.createStored();
  const std::string noSession = "The session is not open. Open it again, then try again.";
  const struct {
    const char* name;
    std::function<void(Session&)> command;
    std::optional<std::string> error;
  } cases[] = {
      {"send", [](Session& session) { session.send("hi"); }, "send failed: " + noSession},
      {"send with a model",
       [](Session& session) { session.send("hi", {}, anthropicSelection("m")); },
       "send failed: " + noSession},
      {"follow-up while idle", [](Session& session) { session.followUp("hi"); },
       "send failed: " + noSession},
      {"setModel", [&](Session& session) { session.setModel(fixture.models().fallback()); },
       "model change failed: " + noSession},
      {"abort", [](Session& session) { session.abort(); }, std::nullopt},
      {"retry", [](Session& session) { session.retryUserTurn("t9"); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = fixture.makeSession(stored);
    Recorder errors(session->error());
    c.command(*session);
    if (!c.error) {
      // A command that records nothing posts nothing: a failing marker behind it on the
      // strand shows that it has run.
      session->setModel(fixture.models().fallback());
    }
    fixture.waitFor([&] { return !errors.values().empty(); }, c.name);
    fixture.main.drain();
    EXPECT_EQ(errors.values(),
              (std::vector<std::optional<std::string>>{
                  c.error.value_or("model change failed: " + noSession)}));
  }

  auto session = fixture.makeSession(stored);
  // An unknown route sends nothing and names the route.
  session->send("hi", {}, ComposerSelection{ModelSelection{"m", "nope"}, {}, {}});
  fixture.waitFor([&] { return session->error().value().has_value(); }, "the refusal");
  EXPECT_TRUE(session->error().value()->starts_with("send failed: ")) << *session->error().value();
  EXPECT_NE(session->error().value()->find("nope"), std::string::npos);

  // A compaction raises its flag at once and lowers it without recording anything.
  const auto before = session->error().value();
  auto compacted = session->compact("");
  EXPECT_TRUE(session->isCompacting().value());
  fixture.waitFor([&] { return session_testing::isReady(compacted); },
                  "the compaction");
  EXPECT_FALSE(session->isCompacting().value());
  EXPECT_EQ(session->error().value(), before);
}

TEST(Session, HarnessRefusalIsRecordedWithItsOwnText) {
  SessionFixture fixture({session_testing::stalledReply()});
  auto session = fixture.startBusySession();

  // The harness also publishes its refusal as an event, which the reader may fold before or
  // after the recorded failure arrives: the recorded text is among what `error` showed.
  Recorder errors(session->error());
  const std::string recorded =
      "retry failed: Invalid command: retry requires an idle harness or interrupt delivery";
  session->retryLastUserTurn();
  fixture.waitFor([&] {
    const auto& seen = errors.values();
    return std::find(seen.begin(), seen.end(), recorded) != seen.end();
  }, "the refusal");

  // The abort, queued behind the refused retry on the strand, still reaches the harness.
  session->abort();
  fixture.waitFor([&] { return !session->isStreaming().value(); }, "the abort");
}

// A prompt sent straight to the harness (no choices to apply first) that the harness takes up
// and cannot make a turn of: the refusal outlasts the turn's own events in the runtime
// diagnostic, and the prompt is handed back for whoever sent it. The diagnostic keeps the
// engine's failure and tells it as a person reads it, in the frame of the send the session
// reports a refusal of its own in: what happened and where, without the engine's own names.
TEST(Session, APromptTheHarnessRefusesIsToldAndHandedBack) {
  // Each fault returns what lifts it. The session held elsewhere is held before the start, so
  // that the session opens for reading only; the disk fills once it is open.
  using Fault = std::function<std::function<void()>(const std::filesystem::path& sessionFolder)>;
  const struct {
    const char* name;
    bool isBeforeStart;
    Fault fault;
    // What the person reads, before and after the session's folder.
    std::string words;
    std::string wordsAfterFolder;
  } cases[] = {
      {"session open elsewhere", true,
       [](const std::filesystem::path& folder) {
         auto held = std::make_shared<session_testing::StoresHeldElsewhere>(folder);
         return std::function<void()>([held] { held->release(); });
       },
       "This session is open in another Brivel window or process, so it can be read here but "
       "not changed. Close it there, then try again. The session is stored in ",
       "."},
      {"session history open elsewhere", true,
       [](const std::filesystem::path& folder) {
         auto held = std::make_shared<session_testing::StoresHeldElsewhere>(
             folder, std::vector<std::string>{"agent-history"});
         return std::function<void()>([held] { held->release(); });
       },
       "This session is open in another Brivel window or process, so it can be read here but "
       "not changed. Close it there, then try again. The session is stored in ",
       "."},
      {"disk full", false,
       [](const std::filesystem::path&) {
         auto limit = std::make_shared<std::optional<agent::history_testing::FileSizeLimit>>();
         limit->emplace(0);
         return std::function<void()>([limit] { limit->reset(); });
       },
       "The session's changes could not be saved in ",
       ": the system would not let its files grow any larger. Free some disk space or lift the "
       "limit on file sizes, then try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture fixture({session_testing::messagesReply("Taken up at last.")});
    const auto stored = fixture.createStored();
    const std::filesystem::path folder = stored.filePath.value_or("");
    auto session = fixture.makeSession(stored);
    std::function<void()> lift;
    if (c.isBeforeStart) lift = c.fault(folder);
    fixture.start(*session);
    ASSERT_TRUE(session->isStarted().value());
    auto harness = session->harness().value();
    harness->waitForIdle();
    fixture.main.drain();
    if (!c.isBeforeStart) lift = c.fault(folder);
    Recorder<SentPrompt> refused(session->refusedPrompt());
    session->send("Keep this prompt");
    fixture.waitFor([&] { return !refused.values().empty(); }, "the refusal");
    lift();
    harness->waitForIdle();
    fixture.main.drain();
    EXPECT_EQ(refused.values(), (std::vector<SentPrompt>{{"Keep this prompt", 0}}));
    const auto& diagnostic = session->runtimeDiagnostic().value();
    ASSERT_TRUE(diagnostic.has_value());
    EXPECT_EQ(diagnostic->source, agent::AgentRuntimeDiagnosticSource::command);
    const auto told = "send failed: " + c.words + folder.string();
    EXPECT_EQ(diagnostic->message.find(told), 0U) << diagnostic->message;
    EXPECT_NE(diagnostic->message.find(c.wordsAfterFolder, told.size()), std::string::npos)
        << diagnostic->message;
    for (const auto* engineWords : {"AgentEventLog", "Write failed at", "append"}) {
      EXPECT_EQ(diagnostic->message.find(engineWords), std::string::npos) << diagnostic->message;
    }
    EXPECT_EQ(session->error().value(), diagnostic->message);
    EXPECT_EQ(diagnostic->failure.kind(), agent::AgentFailure::Kind::storage)
        << "the failure itself as the engine gave it";
    EXPECT_FALSE(session->isStreaming().value());
    EXPECT_TRUE(fixture.server.received().empty());

    // Once the other process has gone, or the disk has room, the same prompt goes out.
    session->send("Keep this prompt");
    fixture.waitFor(
        [&] { return !fixture.server.received().empty() && !session->isStreaming().value(); },
        "the prompt taken up");
    fixture.main.drain();
    EXPECT_EQ(refused.values().size(), 1U);
    EXPECT_EQ(session->runtimeDiagnostic().value(), std::nullopt);
  }
}

// A send whose choices the stores refuse before its prompt (the model change, while another
// process holds the session) is reported twice: by the send, and by the refused command's event.
// Whichever the session hears last, and as often as the event's state comes again, it reads
// as the send's failure.
TEST(Session, ASendWhoseChoicesAreRefusedReadsAsTheSendsFailureWhicheverReportLandsLast) {
  SessionFixture fixture;
  const auto stored = fixture.createStored();
  const std::filesystem::path folder = stored.filePath.value_or("");
  auto session = fixture.makeSession(stored);
  session_testing::StoresHeldElsewhere held(folder);
  fixture.start(*session);
  auto harness = session->harness().value();
  harness->waitForIdle();
  fixture.main.drain();
  Recorder<SentPrompt> refused(session->refusedPrompt());
  session->send("Keep this prompt", {}, session_testing::anthropicSelection("claude-test-1"));
  fixture.waitFor([&] { return !refused.values().empty(); }, "the refusal");
  // The event's state comes again with every later event the reader follows.
  harness->publishPublicEvent(agent::AgentEvent::resourceDiagnosticsUpdated({}));
  harness->waitForIdle();
  fixture.waitFor([&] { return session->resourceDiagnostics().value().empty(); }, "the marker");
  fixture.main.drain();
  const auto told =
      "send failed: This session is open in another Brivel window or process, so "
      "it can be read here but not changed. Close it there, then try again. The "
      "session is stored in " +
      folder.string() + ".";
  EXPECT_EQ(session->error().value(), told);
  ASSERT_TRUE(session->runtimeDiagnostic().value().has_value());
  EXPECT_EQ(session->runtimeDiagnostic().value()->message, told);
  EXPECT_TRUE(fixture.server.received().empty());
}

TEST(Session, ResourceDiagnosticMessage) {
  SessionFixture fixture;
  auto session = fixture.makeSession(fixture.createStored());
  EXPECT_FALSE(session->resourceDiagnosticMessage());
  fixture.start(*session);
  auto harness = session->harness().value();
  agent::ResourceDiagnostic one{agent::ResourceDiagnosticSeverity::warning, "skills",
                                std::nullopt, "bad header"};
  harness->publishPublicEvent(agent::AgentEvent::resourceDiagnosticsUpdated({{one}}));
  fixture.waitFor([&] { return !session->resourceDiagnostics().value().empty(); }, "one");
  EXPECT_EQ(session->resourceDiagnosticMessage(),
            "Resource diagnostic: skills at unknown: bad header");
  harness->publishPublicEvent(agent::AgentEvent::resourceDiagnosticsUpdated({{one, one, one}}));
  fixture.waitFor([&] { return session->resourceDiagnostics().value().size() == 3; }, "three");
  EXPECT_EQ(session->resourceDiagnosticMessage(),
            "Resource diagnostics: 3 resources could not be loaded");
}

// Prompts queued behind a running turn that never become turns: however the harness comes to
// drop them, each comes back to whoever sent it, oldest first, its attachments counted; a
// stop the person asked for says nothing, as nothing failed, the others say why. Nothing of
// them reaches the server, and none is told as a refused send.
TEST(Session, EveryQueuedPromptDroppedUnsentIsHandedBack) {
  const AttachmentDraft picture{"id-1", {}, "UE5H", "image/png", std::nullopt, {}, {}};
  const struct {
    const char* name;
    // Drops what waits, and returns once the session has dropped it.
    std::function<void(SessionFixture&, Session&)> drop;
    std::optional<std::string> reason;
  } cases[] = {
      {"a stop the person asked for",
       [](SessionFixture& fixture, Session& session) {
         session.abort();
         fixture.waitFor([&] { return !session.isStreaming().value(); }, "the stop");
       },
       std::nullopt},
      {"the session closed (archived or deleted)",
       [](SessionFixture& fixture, Session& session) {
         bool isStopped = false;
         session.stop([&] { isStopped = true; });
         fixture.waitFor([&] { return isStopped; }, "the close");
       },
       "This prompt was not sent: the session was closed before the agent got to it."},
      {"a new harness taking the session over",
       [](SessionFixture& fixture, Session& session) {
         bool isResumed = false;
         session.resume(session.metadata().value(), [&](std::exception_ptr error) {
           EXPECT_EQ(error, nullptr);
           isResumed = true;
         });
         fixture.waitFor([&] { return isResumed; }, "the new harness");
       },
       "This prompt was not sent: the agent was restarted before it got to it. Send it again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture fixture({session_testing::stalledReply()});
    auto session = fixture.startBusySession();
    Recorder<DroppedPrompt> dropped(session->droppedPrompt());
    Recorder<SentPrompt> refused(session->refusedPrompt());
    session->sendFollowUp("first", {picture});
    session->sendFollowUp("second", {});
    session->send("third", {}, std::nullopt);
    c.drop(fixture, *session);
    fixture.waitFor([&] { return dropped.values().size() == 3; }, "the prompts handed back");
    const std::vector<DroppedPrompt> expected{
        {{"first", 1}, c.reason}, {{"second", 0}, c.reason}, {{"third", 0}, c.reason}};
    EXPECT_EQ(dropped.values(), expected);
    EXPECT_TRUE(refused.values().empty());
    if (const auto& harness = session->harness().value()) harness->waitForIdle();
    fixture.main.drain();
    EXPECT_EQ(fixture.server.received().size(), 1U) << "only the busy turn went out";
    EXPECT_EQ(dropped.values().size(), 3U) << "each handed back once";
  }
}

}  // namespace
}  // namespace brivel::runtime
