#include "agent/ai/assistant_message_snapshot.hpp"

#include <cstddef>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "agent/ai/growing_text.hpp"
#include "agent/ai/partial_message_builder.hpp"
#include "agent/messages/agent_message.hpp"
#include "platform/channel.hpp"

namespace brivel::agent {
namespace {

using Block = AssistantContentBlock;

TEST(GrowingText, EarlierCopiesKeepTheirBytesAcrossRegrowth) {
  GrowingText text;
  std::vector<std::pair<GrowingText, std::string>> copies;
  std::string expected;
  std::size_t regrowths = 0;
  for (int index = 0; index < 300; ++index) {
    const auto capacity = text.capacity();
    const std::string piece(static_cast<std::size_t>(index % 7 + 1), static_cast<char>('a' + index % 26));
    text.append(piece);
    expected += piece;
    if (text.capacity() != capacity) ++regrowths;
    copies.emplace_back(text, expected);
  }
  EXPECT_GT(regrowths, 3u);
  for (const auto& [copy, bytes] : copies) EXPECT_EQ(copy.view(), bytes);
}

TEST(GrowingText, CopiesThatGrowApartNeverOverwriteEachOther) {
  GrowingText original("shared");
  GrowingText left = original;
  GrowingText right = original;
  left.append("-left");
  right.append("-right");
  original.append("!");
  EXPECT_EQ(left.view(), "shared-left");
  EXPECT_EQ(right.view(), "shared-right");
  EXPECT_EQ(original.view(), "shared!");
}

// The builder as it was when every snapshot copied the whole message: the reference that the
// sharing builder's materialised messages must equal.
struct CopyingBuilder {
  std::vector<Block> content;

  void appendText(const std::string& fragment) {
    if (!content.empty()) {
      if (auto* text = content.back().getIf<Block::Text>()) {
        text->text += fragment;
        return;
      }
    }
    content.push_back(Block::text(fragment, std::nullopt));
  }
  void appendReasoning(const std::string& fragment) {
    if (!content.empty()) {
      if (auto* reasoning = content.back().getIf<Block::Reasoning>()) {
        reasoning->text += fragment;
        return;
      }
    }
    content.push_back(Block::reasoning(fragment, std::nullopt));
  }
};

TEST(AssistantMessageSnapshot, EarlierSnapshotsStayUnchangedAndEqualTheCopyingBuilder) {
  PartialMessageBuilder builder("anthropic-messages", "anthropic", "m-1");
  CopyingBuilder reference;
  std::vector<std::pair<AssistantMessageSnapshot, std::vector<Block>>> taken;
  for (int step = 0; step < 2000; ++step) {
    const auto fragment = std::to_string(step) + ",";
    switch (step / 250) {
      case 0:
      case 3:
        builder.appendReasoningDelta(fragment);
        reference.appendReasoning(fragment);
        break;
      case 2:
        if (step == 500) {
          builder.startToolCall("call-1", "bash");
          reference.content.push_back(
              Block::toolCall({"call-1", "bash", JSONValue(JSONValue::Object{}), std::nullopt}));
        }
        builder.appendToolCallArgs(" ", "call-1");
        break;
      default:
        builder.appendTextDelta(fragment);
        reference.appendText(fragment);
        break;
    }
    if (step == 900) {
      // A provider setting a signature on the growing block, which then grows further.
      auto block = builder.content.back();
      auto& reasoning = std::get<Block::Reasoning>(block.storage());
      reasoning.signature = "sig";
      reasoning.redacted = true;
      builder.content.replace(builder.content.size() - 1, block);
      reference.content.back() = block;
    }
    builder.usage.output = step;
    taken.emplace_back(builder.snapshot(), reference.content);
    // Half of the snapshots are read at once, the rest only at the end.
    if (step % 2 == 0) {
      EXPECT_EQ(taken.back().first.message().content, reference.content);
    }
  }
  ASSERT_EQ(reference.content.size(), 5u);
  for (std::size_t index = 0; index < taken.size(); ++index) {
    SCOPED_TRACE(index);
    const auto& message = taken[index].first.message();
    ASSERT_EQ(message.content, taken[index].second);
    EXPECT_EQ(message.usage.output, static_cast<int64_t>(index));
    EXPECT_EQ(message.messageId, taken.front().first.message().messageId);
  }
  EXPECT_EQ(builder.content, reference.content);
}

TEST(AssistantMessageSnapshot, PlainMessagesAndTurnStampsShareWithoutChangingTheSource) {
  AssistantMessage plain;
  plain.content = {Block::text("hello", std::nullopt), Block::reasoning("why", "sig")};
  plain.api = "api";
  const AssistantMessageSnapshot snapshot(plain);
  EXPECT_EQ(snapshot.message(), plain);
  EXPECT_EQ(snapshot.contentCount(), 2u);
  EXPECT_EQ(snapshot.textAt(1), "why");

  const auto stamped = snapshot.withTurnId("RUN");
  EXPECT_EQ(stamped.message().turnId, "RUN");
  EXPECT_EQ(stamped.message().content, plain.content);
  EXPECT_FALSE(snapshot.message().turnId);
  EXPECT_EQ(stamped.agentMessage(), AgentMessage::assistant(stamped.message()));
  EXPECT_EQ(&stamped.message(), &stamped.message()) << "built once per snapshot";
}

// A reply's snapshots share their fields until the provider changes one; stamped with one
// stamp they share the stamped fields too, and a change still reaches the next stamped one.
TEST(AssistantMessageSnapshot, StampsOfOneReplyShareFieldsUntilTheProviderChangesOne) {
  PartialMessageBuilder builder("api", "provider", "model");
  AssistantMessageSnapshot::TurnIdStamp stamp;
  builder.appendTextDelta("a");
  const auto first = builder.snapshot().withTurnId("RUN", stamp);
  builder.appendTextDelta("b");
  const auto second = builder.snapshot().withTurnId("RUN", stamp);
  EXPECT_EQ(&first.fields(), &second.fields());
  EXPECT_EQ(second.message().content, (std::vector{Block::text("ab", std::nullopt)}));

  builder.usage.output = 7;
  const auto third = builder.snapshot().withTurnId("RUN", stamp);
  EXPECT_EQ(third.fields().usage.output, 7);
  EXPECT_EQ(third.fields().turnId, "RUN");
  EXPECT_EQ(second.fields().usage.output, 0) << "earlier snapshots keep their fields";
  EXPECT_EQ(builder.snapshot().withTurnId("OTHER", stamp).fields().turnId, "OTHER");
}

TEST(AssistantMessageSnapshotThreads, ReadersSeeEachSnapshotWholeWhileTheBuilderGrows) {
  auto ends = platform::Channel<std::pair<AssistantMessageSnapshot, std::size_t>>::make();
  auto& sender = ends.sender;
  constexpr int kDeltas = 5000;
  std::thread reader([&ends] {
    while (auto item = ends.receiver.receive()) {
      const auto& [snapshot, length] = *item;
      // Half read cheaply, half build the whole message, on this thread.
      if (length % 2 == 0) {
        EXPECT_EQ(snapshot.textAt(0).size(), length);
      } else {
        const auto& text = std::get<Block::Text>(snapshot.message().content.at(0).storage()).text;
        EXPECT_EQ(text.size(), length);
        EXPECT_EQ(text.find_first_not_of('x'), std::string::npos);
      }
    }
  });
  PartialMessageBuilder builder("api", "provider", "model");
  std::size_t length = 0;
  for (int index = 0; index < kDeltas; ++index) {
    const std::string delta(static_cast<std::size_t>(index % 5 + 1), 'x');
    builder.appendTextDelta(delta);
    length += delta.size();
    sender.send({builder.snapshot(), length});
  }
  sender.finish();
  reader.join();
}

}  // namespace
}  // namespace brivel::agent
