#include "chat/rows/row_plan.hpp"

#include <string>

#include "chat/rows/chat_row.hpp"

namespace brivel::chat {

bool RowPlan::operator==(const RowPlan& other) const {
  return sharedCasesEqual(value_, other.value_);
}

}  // namespace brivel::chat

std::size_t std::hash<brivel::chat::RowPlan>::operator()(
    const brivel::chat::RowPlan& plan) const {
  // The row id names every field that tells two plans of one case apart in practice; the rest
  // only decides equality.
  const auto caseNumber = plan.caseNumber();
  const auto id = std::hash<brivel::chat::ChatRowID>{}(brivel::chat::ChatRow::idFor(plan));
  return id ^ (caseNumber + 0x9e3779b9 + (id << 6) + (id >> 2));
}
