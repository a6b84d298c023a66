/*
 * Keeps two records of the rows' extents: the plain heights, and partial sums in tree_ that give
 * positions. Each change updates both, so tree_ stays one longer than heights_ with slot 0 unused.
 * Call reset before the first append: it creates slot 0 and sets the spacing that later extents
 * include.
 */
#include "chat/view/row_height_index.hpp"

namespace brivel::chat {
namespace {

// The lowest set bit of i, which is also how many rows node i sums: 12 (binary 1100) gives 4, so
// node 12 covers rows 9 to 12, counted from 1.
std::size_t lowBit(std::size_t i) { return i & (~i + 1); }

}  // namespace

void RowHeightIndex::reset(const std::vector<double>& heights, double spacing) {
  heights_ = heights;
  spacing_ = spacing;
  tree_.assign(heights_.size() + 1, 0);
  for (std::size_t i = 1; i <= heights_.size(); ++i) {
    tree_[i] += heights_[i - 1] + spacing_;
    // The nodes below i have already added their sums, so one pass upward completes the tree.
    if (const auto parent = i + lowBit(i); parent <= heights_.size()) tree_[parent] += tree_[i];
  }
}

void RowHeightIndex::append(double height) {
  heights_.push_back(height);
  const auto i = heights_.size();
  // The new node covers the extents from i − lowBit(i) + 1 to i.
  tree_.push_back(height + spacing_ + prefix(i - 1) - prefix(i - lowBit(i)));
}

void RowHeightIndex::setHeight(std::size_t row, double height) {
  const double delta = height - heights_[row];
  heights_[row] = height;
  for (auto i = row + 1; i < tree_.size(); i += lowBit(i)) tree_[i] += delta;
}

double RowHeightIndex::prefix(std::size_t rows) const {
  double sum = 0;
  for (auto i = rows; i > 0; i -= lowBit(i)) sum += tree_[i];
  return sum;
}

double RowHeightIndex::totalHeight() const {
  return heights_.empty() ? 0 : prefix(heights_.size()) - spacing_;
}

double RowHeightIndex::top(std::size_t row) const { return prefix(row); }

std::size_t RowHeightIndex::rowAt(double y) const {
  if (heights_.empty()) return 0;
  // Descend the tree for the most rows whose extents end at or above y.
  std::size_t rows = 0;
  std::size_t step = 1;
  while (step * 2 < tree_.size()) step *= 2;
  double remaining = y;
  for (; step > 0; step /= 2) {
    // Heights 10, 20, 30 with spacing 5 and y = 40: node 2 (15 + 25) fits, node 3 does not, so row
    // 2 is returned.
    if (const auto next = rows + step; next < tree_.size() && tree_[next] <= remaining) {
      rows = next;
      remaining -= tree_[next];
    }
  }
  return rows < heights_.size() ? rows : heights_.size() - 1;
}

}  // namespace brivel::chat
