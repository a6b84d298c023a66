/*
 * Checks that hashing of the chat model's values agrees with their equality. Most tests start from
 * a base value, change one field or case at a time and hand the variants to a shared helper, which
 * compares them pairwise through std::hash. The last test drives ChatHasher directly, because long
 * texts are the case where unequal values are expected to collide. A new field in one of these
 * types needs a variant of its own here, or a hash that leaves it out goes unnoticed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "chat/model/chat_artifact.hpp"
#include "chat/model/chat_branch_fork.hpp"
#include "chat/model/chat_content.hpp"
#include "chat/model/chat_entry.hpp"
#include "chat/model/chat_hasher.hpp"
#include "chat/model/chat_media.hpp"
#include "chat/model/chat_message_status.hpp"
#include "chat/model/chat_tool_activity.hpp"

namespace brivel::chat {
namespace {

// Equal values must hash alike; values that differ in one field should, as a rule, not.
template <class T>
void expectHashFollowsEquality(const std::vector<T>& distinct) {
  const std::hash<T> hash;
  for (std::size_t left = 0; left < distinct.size(); ++left) {
    // Hashing a separate object shows that the hash rests on the value and not on where it is
    // stored.
    const T copy = distinct[left];
    EXPECT_EQ(hash(copy), hash(distinct[left])) << "value " << left;
    // Starting after left visits each pair once and never compares a value with itself; seven
    // values give 21 pairs.
    for (std::size_t right = left + 1; right < distinct.size(); ++right) {
      // The list must hold no equal values, since equal ones have to hash alike and would fail the
      // next check. A failed assertion leaves this helper, but the calling test goes on.
      ASSERT_FALSE(distinct[left] == distinct[right]) << left << " and " << right;
      EXPECT_NE(hash(distinct[left]), hash(distinct[right])) << left << " and " << right;
    }
  }
}

ChatMedia image(ChatMediaState state) {
  return {ChatMediaKind::image, std::move(state), std::nullopt, std::nullopt, std::nullopt,
          std::nullopt};
}

ChatToolActivity bashCall() {
  ChatToolActivity activity;
  activity.id = ChatActivityID("t1");
  activity.name = "bash";
  activity.arguments = "{}";
  return activity;
}

TEST(ChatValueHashing, MediaStatesAndMediaHashEveryField) {
  // Neighbours differ in as little as possible: available and ready carry the same resource, so
  // the state itself must enter the hash, and a download without progress must differ from one at
  // 0.5.
  expectHashFollowsEquality(std::vector<ChatMediaState>{
      ChatMediaState::remotePending("https://example.net/a.png"),
      ChatMediaState::downloading("https://example.net/a.png", std::nullopt),
      ChatMediaState::downloading("https://example.net/a.png", 0.5),
      ChatMediaState::available(ChatMediaResource::url("https://example.net/a.png")),
      ChatMediaState::ready(ChatMediaResource::url("https://example.net/a.png")),
      ChatMediaState::failed("", std::nullopt),
      ChatMediaState::failed("gone", std::nullopt),
  });
  auto sized = image(ChatMediaState::remotePending("u"));
  sized.intrinsicSize = ChatMediaIntrinsicSize{640, 480};
  auto captioned = image(ChatMediaState::remotePending("u"));
  // The base image has no caption, so an empty one checks that presence is hashed and not just the
  // characters; the empty filename below does the same, and also shows that the two fields are not
  // confused with each other.
  captioned.caption = "";
  auto named = image(ChatMediaState::remotePending("u"));
  named.filename = "";
  auto file = image(ChatMediaState::remotePending("u"));
  file.kind = ChatMediaKind::file;
  expectHashFollowsEquality(std::vector<ChatMedia>{
      image(ChatMediaState::remotePending("u")), image(ChatMediaState::downloading("u", {})),
      sized, captioned, named, file});
}

TEST(ChatValueHashing, StatusesToolsAndForksHashTheirCaseAndFields) {
  expectHashFollowsEquality(std::vector<ChatMessageStatus>{
      ChatMessageStatus::streaming(), ChatMessageStatus::complete(), ChatMessageStatus::aborted(),
      ChatMessageStatus::interrupted(), ChatMessageStatus::failed(""),
      ChatMessageStatus::failed("boom")});

  const auto running = bashCall();
  auto named = running;
  named.name = "read";
  auto failed = running;
  failed.state = ChatToolState::failed("exit 1");
  auto progressed = running;
  progressed.progress = ChatToolProgress{1, std::nullopt};
  auto counted = running;
  // This shares its first number with progressed and differs in the second, 3 against none.
  counted.progress = ChatToolProgress{1, 3};
  auto streamed = running;
  streamed.liveOutput = streamed.liveOutput.appending("line\n");
  auto resulted = running;
  // An empty result differs from running, where none was ever set.
  resulted.result = "";
  expectHashFollowsEquality(
      std::vector<ChatToolActivity>{running, named, failed, progressed, counted, streamed, resulted});

  // The last entry lists the same branches as the first in reverse, so their order has to count.
  // The second has an empty message id where the first has none.
  expectHashFollowsEquality(std::vector<ChatBranchFork>{
      {std::nullopt, BranchID("b1"), {BranchID("b1"), BranchID("b2")}},
      {MessageID(""), BranchID("b1"), {BranchID("b1"), BranchID("b2")}},
      {std::nullopt, BranchID("b2"), {BranchID("b1"), BranchID("b2")}},
      {std::nullopt, BranchID("b1"), {BranchID("b2"), BranchID("b1")}}});
}

TEST(ChatValueHashing, ContentsAndEntriesOfEveryCase) {
  const ChatContentID part("p1");
  // Text and reasoning share the id and the words here, so the hash must include which case a part
  // holds.
  expectHashFollowsEquality(std::vector<ChatContent>{
      ChatContent::text(part, "hello"), ChatContent::text(part, "hello!"),
      ChatContent::reasoning(part, "hello", false), ChatContent::reasoning(part, "hello", true),
      ChatContent::media(part, image(ChatMediaState::remotePending("u"))),
      ChatContent::tool(bashCall())});

  const MessageID message("m1");
  // Several entries share their ids and the text "hi" across cases, while BottomTail is given no
  // values at all, so the case has to contribute to the hash.
  expectHashFollowsEquality(std::vector<ChatEntry>{
      ChatEntry::Text{message, part, ChatRole::assistant, "hi", 1000, false},
      ChatEntry::Text{message, part, ChatRole::user, "hi", 1000, false},
      ChatEntry::Text{message, part, ChatRole::assistant, "hi", 1000, true},
      ChatEntry::Status{message, part, ChatTerminalStatus::aborted, "Aborted", 1000},
      ChatEntry::Reasoning{message, part, "hi", false, 1000, false},
      ChatEntry::Media{message, part, image(ChatMediaState::remotePending("u"))},
      ChatEntry::Tool{message, bashCall()},
      ChatEntry::DayDivider{1000}, ChatEntry::DayDivider{2000},
      ChatEntry::BranchControl{{std::nullopt, BranchID("b1"), {BranchID("b1")}}},
      ChatEntry::HistoryHole{HistoryHoleEdge::top}, ChatEntry::HistoryHole{HistoryHoleEdge::bottom},
      ChatEntry::BottomTail{}});
}

TEST(ChatValueHashing, ArtifactsHashEveryFieldAndSubtitlePresence) {
  const ChatArtifact base{"tool-1", "bash", std::nullopt, "+a", ChatArtifactStyle::text};
  auto diff = base;
  diff.style = ChatArtifactStyle::diff;
  auto emptySubtitle = base;
  emptySubtitle.subtitle = "";
  auto otherContent = base;
  otherContent.content = "+b";
  expectHashFollowsEquality(std::vector<ChatArtifact>{base, diff, emptySubtitle, otherContent});
}

TEST(ChatValueHashing, LongTextsHashByLengthAndEndsAndStillFollowEquality) {
  // The filler puts the differing letter far from both ends: one and other are 8201 bytes long and
  // differ just at offset 4101.
  const std::string middle(4096, 'x');
  const std::string one = "start" + middle + "A" + middle + "end";
  const std::string other = "start" + middle + "B" + middle + "end";
  const std::string longer = one + "!";
  const auto hashOf = [](const std::string& text) {
    // A fresh hasher for each call keeps earlier texts from influencing the result.
    return ChatHasher().combine(text).finish();
  };
  EXPECT_EQ(hashOf(one), hashOf(std::string(one)));
  // A change in the middle of a long text may go unseen by the hash; equality still tells.
  EXPECT_EQ(hashOf(one), hashOf(other));
  // The extra character changes both the length, 8202 against 8201, and the end of the text.
  EXPECT_NE(hashOf(one), hashOf(longer));
  EXPECT_NE(hashOf("a"), hashOf("b"));
  // Presence counts: an absent text and an empty one differ.
  EXPECT_NE(ChatHasher().combine(std::optional<std::string>()).finish(),
            ChatHasher().combine(std::optional<std::string>("")).finish());

  const std::unordered_set<ChatContent> parts{ChatContent::text(ChatContentID("p"), one),
                                              ChatContent::text(ChatContentID("p"), other)};
  // Both parts have the same id and their texts hash alike, so the set must fall back on equality
  // to keep them apart; a set that trusted the hash alone would hold one.
  EXPECT_EQ(parts.size(), 2u);
}

}  // namespace
}  // namespace brivel::chat
