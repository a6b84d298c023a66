#pragma once

namespace brivel::agent {

/// The result of aborting a harness; it carries nothing but the fact that the abort is done.
struct AbortResult {};

}  // namespace brivel::agent
