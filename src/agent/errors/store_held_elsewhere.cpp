/*
 * Builds the refusal and finds it again through one shared constant: rewording it changes both
 * together, but reasons stored with the old words are then no longer recognised.
 */
#include "agent/errors/store_held_elsewhere.hpp"

namespace brivel::agent {

namespace {

constexpr std::string_view kHeldElsewhere =
    " is open in another Brivel window or process; it can be read here but not changed.";

}  // namespace

std::string storeHeldElsewhereText(std::string_view store, std::string_view root) {
  return std::string(store) + " at " + std::string(root) + std::string(kHeldElsewhere);
}

bool holdsStoreHeldElsewhereText(std::string_view text) {
  return text.find(kHeldElsewhere) != std::string_view::npos;
}

}  // namespace brivel::agent
