#include "agent/session/stored_entry_outlines.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brivel::agent {
namespace {

struct Outline {
  std::string id;
  std::optional<std::string> parentId;
  std::string kind;
};

// Kinds come back and go; an empty parent id is not an absent one; ids of any length.
TEST(StoredEntryOutlines, GivesBackEachOutlineAsAdded) {
  const std::vector<Outline> added = {
      {"a1", std::nullopt, "message"},
      {"b22", "a1", "message"},
      {"c", "", "label"},
      {"", "c", "message"},
      {"e5555555", "b22", "session_info"},
      {"f", std::nullopt, "label"},
  };
  StoredEntryOutlines outlines;
  outlines.reserve(2, 4);
  for (const auto& outline : added) outlines.add(outline.id, outline.parentId, outline.kind);

  ASSERT_EQ(outlines.size(), added.size());
  for (std::size_t place = 0; place < added.size(); ++place) {
    SCOPED_TRACE(place);
    EXPECT_EQ(outlines.id(place), added[place].id);
    EXPECT_EQ(outlines.parentId(place), added[place].parentId);
    EXPECT_EQ(outlines.kind(place), added[place].kind);
  }
}

}  // namespace
}  // namespace brivel::agent
