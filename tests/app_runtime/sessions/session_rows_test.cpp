/*
 * Checks that SessionRows hands out shared pointers to single rows that point into the list itself
 * and keep it alive.
 */
#include "app_runtime/sessions/session_rows.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brivel::runtime {
namespace {

SessionInfo titled(std::string id, std::string title) {
  SessionInfo row;
  row.sessionId = std::move(id);
  row.title = std::move(title);
  return row;
}

TEST(SessionRows, ASharedRowOutlivesItsListAndIsNeverACopy) {
  std::shared_ptr<const SessionInfo> kept;
  {
    const SessionRows rows(std::vector{titled("a", "First"), titled("b", "Second")});
    kept = rows.share(1);
    // Equal addresses prove that share gives the element itself and makes no copy.
    EXPECT_EQ(kept.get(), &rows[1]);
    const std::vector<SessionInfo>& asVector = rows;
    // A conversion that built a new vector would bind the reference to a temporary at another
    // address.
    EXPECT_EQ(&asVector, &rows.rows());
  }
  // The list went with its last holder but this one: the row is still whole.
  EXPECT_EQ(kept->sessionId, "b");
  EXPECT_EQ(kept->title, std::optional<std::string>("Second"));
  EXPECT_TRUE(SessionRows().empty());
  EXPECT_THROW((void)SessionRows().share(0), std::out_of_range);
}

}  // namespace
}  // namespace brivel::runtime
