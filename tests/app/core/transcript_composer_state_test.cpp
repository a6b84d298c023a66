/*
 * Checks the state behind a message composer: the draft, attachments, queued follow-ups, model,
 * reasoning level and sandbox mode, each an observable property. Emits subscribes to them all and
 * counts notifications, so a test can prove both that a change was announced and that nothing else
 * was. The tests cover setters that ignore equal values, a commit that hands over and clears the
 * draft and attachments, and the matching that takes a sent follow-up off the queue. The last one
 * checks the preview text of a queued message.
 */
#include "app/core/transcript_composer_state.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "agent/messages/agent_content.hpp"

namespace brivel::app {
namespace {

// Only the id varies, so two drafts made with the same id are equal in every field set here.
runtime::AttachmentDraft draft(std::string id) {
  runtime::AttachmentDraft attachment;
  attachment.id = std::move(id);
  attachment.data = "AAAA";
  attachment.mediaType = "image/jpeg";
  return attachment;
}

// The media is left empty because the queue matches images by their number.
agent::AgentContent image() { return agent::AgentContent::image(agent::AgentMedia{}); }

// Counts the notifications of every property, so a test can say which ones changed.
struct Emits {
  // The callbacks capture this, so the object must stay where it is and outlive every change made
  // to the state. Subscribing does not itself count as a notification; the counts start with the
  // first change.
  explicit Emits(TranscriptComposerState& state) {
    (void)state.draft().subscribe([this](const auto&) { ++draft; });
    (void)state.attachments().subscribe([this](const auto&) { ++attachments; });
    (void)state.queuedFollowUps().subscribe([this](const auto&) { ++queued; });
    (void)state.selectedModel().subscribe([this](const auto&) { ++model; });
    (void)state.reasoning().subscribe([this](const auto&) { ++other; });
    (void)state.sandboxMode().subscribe([this](const auto&) { ++other; });
  }
  // Reasoning and sandbox mode share the last counter, as the tests only check that neither of
  // them moved.
  int draft = 0, attachments = 0, queued = 0, model = 0, other = 0;
};

TEST(TranscriptComposerState, NotifiesOnlyForDifferentWholeValues) {
  TranscriptComposerState state(runtime::ModelSelection{"m", "brivel"});
  EXPECT_EQ(state.reasoning().value(), agent::ReasoningLevel::medium);
  EXPECT_EQ(state.sandboxMode().value(), runtime::SandboxMode::fullAccess);
  Emits emits(state);

  state.setDraft("");
  state.setSelectedModel(runtime::ModelSelection{"m", "brivel"});
  state.setReasoning(agent::ReasoningLevel::medium);
  EXPECT_EQ(emits.draft + emits.model + emits.other, 0);

  state.setDraft("hi");
  // Same model id through another route: the selection is compared as a whole, so this counts as a
  // change.
  state.setSelectedModel(runtime::ModelSelection{"m", "openrouter"});
  EXPECT_EQ(emits.draft, 1);
  EXPECT_EQ(emits.model, 1);
  EXPECT_EQ(emits.attachments, 0);

  // Appending in place notifies even when an equal draft is already there.
  state.appendAttachment(draft("A"));
  state.appendAttachment(draft("A"));
  EXPECT_EQ(emits.attachments, 2);
  // Removal goes by id and takes both equal drafts, not just the first.
  state.removeAttachment("A");
  EXPECT_TRUE(state.attachments().value().empty());
}

TEST(TranscriptComposerState, CommitHandsOverUntouchedAndEmpties) {
  TranscriptComposerState empty(std::nullopt);
  Emits quiet(empty);
  // With nothing to hand over, commit returns an empty value and must not notify anyone.
  EXPECT_EQ(empty.commit(), ComposerCommit{});
  EXPECT_EQ(quiet.draft + quiet.attachments, 0);

  TranscriptComposerState state(runtime::ModelSelection{"m", "r"}, agent::ReasoningLevel::high,
                                runtime::SandboxMode::sandbox);
  state.setDraft("  x ");
  state.appendAttachment(draft("1"));
  state.appendAttachment(draft("2"));
  state.enqueueFollowUp("later", {});
  // Subscribed after the setup, so the counters see only what commit does.
  Emits emits(state);

  const auto committed = state.commit();
  // The surrounding spaces survive: commit does not trim the text.
  EXPECT_EQ(committed.text, "  x ");
  ASSERT_EQ(committed.attachments.size(), 2u);
  EXPECT_EQ(committed.attachments[0].id, "1");
  EXPECT_EQ(committed.attachments[1].id, "2");
  EXPECT_EQ(state.draft().value(), "");
  EXPECT_TRUE(state.attachments().value().empty());
  EXPECT_EQ(state.queuedFollowUps().value().size(), 1u);
  EXPECT_EQ(state.reasoning().value(), agent::ReasoningLevel::high);
  EXPECT_EQ(state.sandboxMode().value(), runtime::SandboxMode::sandbox);
  EXPECT_EQ(emits.queued + emits.model + emits.other, 0);
}

TEST(TranscriptComposerState, QueuedFollowUpsMatchJoinedTextAndCount) {
  TranscriptComposerState state(std::nullopt);
  state.enqueueFollowUp("fix the test", {draft("a"), draft("b")});
  // A reference into the queue, valid only until the queue changes, so it is read before any
  // removal.
  const auto& entry = state.queuedFollowUps().value().front();
  EXPECT_TRUE(std::regex_match(entry.id, std::regex("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")))
      << entry.id;
  EXPECT_EQ(entry.attachmentCount, 2u);

  Emits emits(state);
  // One image against two stored attachments: the text fits but the count does not, so the entry
  // stays and nobody is notified.
  state.removeQueuedFollowUp({agent::AgentContent::text("fix the test"), image()});
  EXPECT_EQ(state.queuedFollowUps().value().size(), 1u);
  EXPECT_EQ(emits.queued, 0);
  // The text pieces are joined without a separator, "fix the" + " test", and the two images equal
  // the stored count, so this one matches.
  state.removeQueuedFollowUp(
      {agent::AgentContent::text("fix the"), agent::AgentContent::text(" test"), image(), image()});
  EXPECT_TRUE(state.queuedFollowUps().value().empty());
  EXPECT_EQ(emits.queued, 1);

  // Equal entries leave oldest first; images alone match an empty text.
  state.enqueueFollowUp("same", {});
  state.enqueueFollowUp("same", {});
  state.enqueueFollowUp("", {draft("x")});
  // Copied rather than referenced, because the removal below shifts the entries.
  const auto newer = state.queuedFollowUps().value()[1].id;
  EXPECT_NE(state.queuedFollowUps().value()[0].id, newer);
  state.removeQueuedFollowUp({agent::AgentContent::text("same")});
  ASSERT_EQ(state.queuedFollowUps().value().size(), 2u);
  EXPECT_EQ(state.queuedFollowUps().value()[0].id, newer);
  state.removeQueuedFollowUp({image()});
  EXPECT_EQ(state.queuedFollowUps().value().size(), 1u);
}

// Trimmed text wins whenever some is left, even with attachments, and line breaks and spaces
// inside it are kept. Blank text falls back to the attachment count, with the singular for exactly
// 1, so 0 reads "0 attachments".
TEST(QueuedComposerStripMessage, PreviewText) {
  const struct {
    std::string text;
    std::size_t count;
    std::string preview;
  } cases[] = {{"  word  ", 0, "word"}, {" \n\t", 2, "2 attachments"}, {"", 1, "1 attachment"},
               {"", 0, "0 attachments"}, {" a\n b ", 3, "a\n b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(queuedPreviewText({"ID", c.text, c.count}), c.preview);
  }
}

}  // namespace
}  // namespace brivel::app
