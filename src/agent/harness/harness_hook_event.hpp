#pragma once

namespace brivel::agent {

/// A kind of hook event: a type with a nested or aliased `Result`, the value a handler of the
/// event may return. The hook map keys its handlers by the event type itself.
template <class Event>
concept HarnessHookEvent = requires {
  typename Event::Result;
};

}  // namespace brivel::agent
