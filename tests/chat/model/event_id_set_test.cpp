#include "chat/model/event_id_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel::chat {
namespace {

agent::AgentEventID id(std::string text) { return agent::AgentEventID(std::move(text)); }

// The set must answer as a set of texts would, whichever way it keeps each text: texts that
// differ only in a way the compact form could lose are inserted together and must all stay
// apart.
TEST(EventIDSet, KeepsEveryDistinctTextApart) {
  const std::string uuid = "0f8e2b6c-1d3a-4c5e-9f70-a1b2c3d4e5f6";
  const struct {
    std::string name;
    std::string text;
  } cases[] = {
      {"a lowercase UUID", uuid},
      {"the same UUID in uppercase", "0F8E2B6C-1D3A-4C5E-9F70-A1B2C3D4E5F6"},
      {"mixed case", "0f8e2b6c-1D3A-4c5e-9f70-a1b2c3d4e5f6"},
      {"the same digits without hyphens", "0f8e2b6c1d3a4c5e9f70a1b2c3d4e5f6"},
      {"a hyphen moved", "0f8e2b6-c1d3a-4c5e-9f70-a1b2c3d4e5f6"},
      {"hyphens as digits", "0f8e2b6c01d3a04c5e09f700a1b2c3d4e5f6"},
      {"a letter past f", "0f8e2b6c-1d3a-4c5e-9f70-a1b2c3d4e5fg"},
      {"one digit more", uuid + "0"},
      {"one digit less", uuid.substr(0, 35)},
      {"the UUID with the other half's bits", "a1b2c3d4-e5f6-0f8e-2b6c-1d3a4c5e9f70"},
      {"the lowest digit changed", "0f8e2b6c-1d3a-4c5e-9f70-a1b2c3d4e5f7"},
      {"the highest digit changed", "1f8e2b6c-1d3a-4c5e-9f70-a1b2c3d4e5f6"},
      {"all zeros", "00000000-0000-0000-0000-000000000000"},
      {"the empty text", ""},
      {"a plain name", "entry-1"},
  };
  EventIDSet set;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(set.contains(id(c.text)));
    EXPECT_TRUE(set.insert(id(c.text)));
  }
  EXPECT_EQ(set.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(set.contains(id(c.text)));
    EXPECT_FALSE(set.insert(id(c.text)));
  }
  EXPECT_EQ(set.size(), std::size(cases));

  set.clear();
  EXPECT_EQ(set.size(), 0U);
  for (const auto& c : cases) EXPECT_FALSE(set.contains(id(c.text))) << c.name;
}

// Ids compare as canonically equivalent texts, so an entry read once in each form is one entry.
TEST(EventIDSet, TextsOfOneIdInTwoNormalFormsAreOneId) {
  EventIDSet set;
  EXPECT_TRUE(set.insert(id("caf\xc3\xa9")));     // é precomposed
  EXPECT_TRUE(set.contains(id("cafe\xcc\x81")));  // e and a combining acute
  EXPECT_FALSE(set.insert(id("cafe\xcc\x81")));
  EXPECT_EQ(set.size(), 1U);
}

}  // namespace
}  // namespace brivel::chat
