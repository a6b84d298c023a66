/*
 * Compares two response records, checking the integer status first so that unequal statuses never
 * reach the header comparison.
 */
#include "agent/ai/provider_response_meta.hpp"

#include "platform/unicode_text.hpp"

namespace brivel::agent {

bool operator==(const ProviderResponseMeta& left, const ProviderResponseMeta& right) {
  return left.status == right.status && platform::textEquals(left.headers, right.headers);
}

}  // namespace brivel::agent
