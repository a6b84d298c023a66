#pragma once

#include <string>
#include <string_view>

namespace brivel::agent {

// How a store of a session refuses a change while another writer holds it: a window of this
// process or of another. The event log and the history say it alike, so that the person reads
// the same whichever store refused. A client tells this refusal apart by the error's case
// (openElsewhere), never by these words.

/// "<store> at <root> is open in another Brivel window or process; it can be read here but not
/// changed.", `store` naming the store for a person ("The session history").
[[nodiscard]] std::string storeHeldElsewhereText(std::string_view store, std::string_view root);
/// Whether `text` holds such a refusal's words, as a stored failure's reason quotes them.
[[nodiscard]] bool holdsStoreHeldElsewhereText(std::string_view text);

}  // namespace brivel::agent
