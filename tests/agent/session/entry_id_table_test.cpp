#include "agent/session/entry_id_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel::agent {
namespace {

// Enough ids to double the slots several times over, of mixed lengths and with an empty one,
// so that a number or an id's text lost while growing shows.
TEST(EntryIdTable, NumbersIdsInOrderAndFindsThemAcrossGrowth) {
  EntryIdTable table;
  EXPECT_FALSE(table.find("a"));
  std::vector<std::string> ids{""};
  for (int number = 1; number < 5'000; ++number) {
    ids.push_back(number % 3 == 0 ? std::to_string(number) : "id-" + std::to_string(number * 7));
  }
  for (uint32_t number = 0; number < ids.size(); ++number) {
    EXPECT_EQ(table.add(ids[number]), std::make_pair(number, true));
  }
  ASSERT_EQ(table.size(), ids.size());
  for (uint32_t number = 0; number < ids.size(); ++number) {
    EXPECT_EQ(table.find(ids[number]), number);
    EXPECT_EQ(table.id(number), ids[number]);
  }
  // Met again, an id keeps its number and adds nothing.
  EXPECT_EQ(table.add(ids[1234]), std::make_pair(uint32_t{1234}, false));
  EXPECT_EQ(table.add(""), std::make_pair(uint32_t{0}, false));
  EXPECT_EQ(table.size(), ids.size());
  for (const auto* unknown : {"id-", "id-8", "5000", "id-7 "}) {
    EXPECT_FALSE(table.contains(unknown)) << unknown;
  }
}

}  // namespace
}  // namespace brivel::agent
