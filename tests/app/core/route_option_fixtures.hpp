/*
 * Route constants built from an id, a kind and a display label, shared by tests so they compare
 * against the same values.
 */
#pragma once

#include "app_runtime/models/route_option.hpp"

namespace brivel::app::testing {

// The routes the model picker's tests offer models through, one of each kind.
inline const runtime::RouteOption kBrivel{"brivel", runtime::ModelRouteKind::brivel, "Brivel"};
// Being inline, each constant is one object in the whole program, even when several test files
// include this header.
inline const runtime::RouteOption kCodex{"openai-codex", runtime::ModelRouteKind::cli, "Codex CLI"};
inline const runtime::RouteOption kClaudeCli{"claude-code", runtime::ModelRouteKind::cli,
                                             "Claude Code"};
inline const runtime::RouteOption kOpenAiKey{"openai", runtime::ModelRouteKind::apiKey,
                                             "OpenAI API Key"};
inline const runtime::RouteOption kOpenRouter{"openrouter", runtime::ModelRouteKind::apiKey,
                                              "OpenRouter"};

}  // namespace brivel::app::testing
