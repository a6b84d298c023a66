#pragma once

#include <cstddef>
#include <vector>

namespace brivel::chat {

/// The vertical geometry of the transcript's rows, top of the content at y = 0: each row's
/// height and one spacing between neighbours. Answers where a row lies and which row is at a
/// height in O(log n) through a Fenwick tree over height + spacing; appending, dropping the last
/// row and changing one height are O(log n), anything else rebuilds in O(n). A plain value.
class RowHeightIndex {
 public:
  void reset(const std::vector<double>& heights, double spacing);
  void append(double height);
  void setHeight(std::size_t row, double height);

  [[nodiscard]] double height(std::size_t row) const { return heights_[row]; }
  /// The rows' heights and the spacings between them; 0 without rows.
  [[nodiscard]] double totalHeight() const;
  [[nodiscard]] double top(std::size_t row) const;
  [[nodiscard]] double bottom(std::size_t row) const { return top(row) + heights_[row]; }
  /// The row whose extent (its height and the spacing below it) holds `y`, clamped to the first
  /// and last row; 0 without rows.
  [[nodiscard]] std::size_t rowAt(double y) const;

 private:
  /// The sum of the first `rows` extents.
  [[nodiscard]] double prefix(std::size_t rows) const;

  std::vector<double> heights_;
  std::vector<double> tree_;  // 1-based Fenwick tree of height + spacing
  double spacing_ = 0;
};

}  // namespace brivel::chat
