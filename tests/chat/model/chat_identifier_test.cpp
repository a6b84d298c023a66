/*
 * Pins down how the small value types of the chat model compare and how they are written as JSON.
 * Identifiers are objects with one "raw" string, while roles and media kinds are bare strings.
 * Text is matched exactly, and decoding anything else throws instead of falling back to a default.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <unordered_set>

#include "chat/model/chat_content_id.hpp"
#include "chat/model/chat_entry_id.hpp"
#include "chat/model/chat_media_kind.hpp"
#include "chat/model/chat_role.hpp"
#include "chat/model/message_id.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::chat {
namespace {

TEST(ChatIdentifier, EqualsByExactText) {
  EXPECT_EQ(MessageID("m1"), MessageID("m1"));
  EXPECT_NE(MessageID("m1"), MessageID("M1"));
  EXPECT_NE(MessageID("m1"), MessageID("m1 "));
  EXPECT_EQ(MessageID(""), MessageID());
  // The repeated m1 collapses into one element and the empty id counts as a value like any other,
  // which leaves two.
  const std::unordered_set<MessageID> ids = {MessageID("m1"), MessageID("m1"), MessageID("")};
  EXPECT_EQ(ids.size(), 2U);
  EXPECT_EQ(std::hash<MessageID>{}(MessageID("x")), std::hash<MessageID>{}(MessageID("x")));
  // One kind never stands for another.
  static_assert(!std::is_convertible_v<MessageID, ChatContentID>);
  // Checked at compile time: even an explicit construction from the other kind must not build.
  static_assert(!std::is_constructible_v<ChatContentID, MessageID>);
}

TEST(ChatIdentifier, CodesAsAnObjectWithRaw) {
  EXPECT_EQ(platform::dumpJson(platform::encode(ChatContentID("x"))), R"({"raw":"x"})");
  EXPECT_EQ(platform::decode<ChatContentID>(platform::parseJson(R"({"raw":"x"})")),
            ChatContentID("x"));
  // Unknown members such as "y" are passed over, so an object with extra fields still decodes.
  EXPECT_EQ(platform::decode<MessageID>(platform::parseJson(R"({"raw":"x","y":2})")),
            MessageID("x"));
  const ChatEntryID entry("tool-a");
  EXPECT_EQ(entry.description(), "tool-a");
  EXPECT_EQ(platform::decode<ChatEntryID>(platform::encode(entry)), entry);
  // A bare string, a number, a missing member and a null are each refused, so a malformed id
  // cannot turn into an empty one.
  for (const auto* text : {R"("x")", R"({"raw":1})", R"({})", R"({"raw":null})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)platform::decode<MessageID>(platform::parseJson(text)),
                 platform::JsonDecodingError);
  }
}

TEST(ChatRole, CodesAsItsExactText) {
  EXPECT_EQ(chatRoleFromString("tool"), ChatRole::tool);
  // The lookup answers unknown text with nullopt, whereas decode below throws for it.
  EXPECT_EQ(chatRoleFromString("Assistant"), std::nullopt);
  EXPECT_EQ(platform::dumpJson(platform::encode(ChatRole::assistant)), R"("assistant")");
  EXPECT_EQ(platform::decode<ChatRole>(platform::parseJson(R"("user")")), ChatRole::user);
  EXPECT_THROW((void)platform::decode<ChatRole>(platform::parseJson(R"("User")")),
               platform::JsonDecodingError);
}

TEST(ChatMediaKind, CodesAsItsExactText) {
  EXPECT_EQ(chatMediaKindFromString("image"), ChatMediaKind::image);
  EXPECT_EQ(chatMediaKindFromString("Image"), std::nullopt);
  // A near synonym is as unknown as a wrong capital.
  EXPECT_EQ(chatMediaKindFromString("photo"), std::nullopt);
  EXPECT_EQ(platform::dumpJson(platform::encode(ChatMediaKind::video)), R"("video")");
  EXPECT_THROW((void)platform::decode<ChatMediaKind>(platform::parseJson(R"("IMAGE")")),
               platform::JsonDecodingError);
}

}  // namespace
}  // namespace brivel::chat
