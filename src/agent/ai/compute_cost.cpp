/*
 * Applies one pricing formula to each of four token counts and adds up the results.
 */
#include "agent/ai/compute_cost.hpp"

namespace brivel::agent {
namespace {

constexpr double kTokensPerPricedUnit = 1'000'000.0;

double priced(int64_t tokens, double pricePerMillion) {
  // 500,000 tokens at a price of 3.0 give 1,500,000 / 1,000,000 = 1.5. Converting first makes the
  // product floating point, so it cannot overflow an integer.
  return static_cast<double>(tokens) * pricePerMillion / kTokensPerPricedUnit;
}

}  // namespace

Usage::Cost computeCost(int64_t input, int64_t output, int64_t cacheRead, int64_t cacheWrite,
                        const Model::Cost& rates) noexcept {
  Usage::Cost cost;
  cost.input = priced(input, rates.input);
  cost.output = priced(output, rates.output);
  cost.cacheRead = priced(cacheRead, rates.cacheRead);
  cost.cacheWrite = priced(cacheWrite, rates.cacheWrite);
  cost.total = cost.input + cost.output + cost.cacheRead + cost.cacheWrite;
  return cost;
}

}  // namespace brivel::agent
