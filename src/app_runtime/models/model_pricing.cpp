/*
 * Turns per-token price texts into a label per million tokens, and moves the four texts to and
 * from JSON. The label path parses the input and output texts to doubles, scales and formats them,
 * and gives up when either is missing or unreadable. The JSON path keeps prices as plain text and
 * does not parse them, so a malformed number is not noticed until the label is built.
 */
#include "app_runtime/models/model_pricing.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "platform/json_coding.hpp"

namespace brivel::runtime {
namespace {

constexpr double kTokensPerPriceUnit = 1'000'000;
constexpr double kLargestWholeWithoutDecimals = 1000;

// The whole text must be one floating-point literal: an optional sign, then a decimal or
// hexadecimal number, or the words for infinity and not-a-number. Anything around it fails.
std::optional<double> parsePriceLiteral(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool isNegative = false;
  if (text.front() == '+' || text.front() == '-') {
    isNegative = text.front() == '-';
    text.remove_prefix(1);
  }
  auto format = std::chars_format::general;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // In hex format from_chars does not accept the "0x" prefix, so it is cut off here. A bare "0x"
    // stays in general format, where parsing stops after the "0" and the end check below refuses
    // it.
    format = std::chars_format::hex;
    text.remove_prefix(2);
  }
  // from_chars takes its own sign; one is already consumed, so a second is an error.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, format);
  // An out-of-range number sets ec; a ptr short of the end means trailing text, as in "0.5usd".
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return isNegative ? -value : value;
}

std::string formatPerMillion(double pricePerToken) {
  const double perMillion = pricePerToken * kTokensPerPriceUnit;
  // 0 gives "0", 0.0000025 per token gives "2.50", and 0.015625 gives "15625.00", since whole
  // amounts drop their decimals only below 1000.
  if (perMillion == std::round(perMillion) && perMillion < kLargestWholeWithoutDecimals) {
    return fmt::format("{:.0f}", perMillion);
  }
  return fmt::format("{:.2f}", perMillion);
}

}  // namespace

std::optional<std::string> ModelPricing::displayLabel() const {
  if (!input || !output) return std::nullopt;
  const auto inputPrice = parsePriceLiteral(*input);
  const auto outputPrice = parsePriceLiteral(*output);
  if (!inputPrice || !outputPrice) return std::nullopt;
  return "$" + formatPerMillion(*inputPrice) + " / $" + formatPerMillion(*outputPrice) +
         " per 1M tokens";
}

void to_json(Json& json, const ModelPricing& pricing) {
  json = Json::object();
  platform::setIfPresent(json, "input", pricing.input);
  platform::setIfPresent(json, "output", pricing.output);
  platform::setIfPresent(json, "input_cache_read", pricing.inputCacheRead);
  platform::setIfPresent(json, "input_cache_write", pricing.inputCacheWrite);
}

void from_json(const Json& json, ModelPricing& pricing) {
  platform::requireObject(json);
  pricing.input = platform::optional<std::string>(json, "input");
  pricing.output = platform::optional<std::string>(json, "output");
  pricing.inputCacheRead = platform::optional<std::string>(json, "input_cache_read");
  pricing.inputCacheWrite = platform::optional<std::string>(json, "input_cache_write");
}

}  // namespace brivel::runtime
