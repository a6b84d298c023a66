/*
 * Gathers error values from the catalogue, the session store, an optional session and a locally
 * kept failure text, and hands them to the window as one set. Every subscription and setter ends
 * in publish(), which rereads all the sources instead of using the value the callback delivers, so
 * a set is never partial. The catalogue and store subscriptions last as long as the object, while
 * the session's pair is swapped by follow().
 */
#include "app/shell/window_diagnostics.hpp"

#include <utility>

#include "app/core/connection_diagnostic_sources.hpp"
#include "app/windows/main_window.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/sessions/session.hpp"
#include "app_runtime/sessions/session_store.hpp"

namespace brivel::app {

WindowDiagnostics::WindowDiagnostics(MainWindow& window,
                                     std::shared_ptr<runtime::ModelCatalog> catalog,
                                     std::shared_ptr<runtime::SessionStore> store)
    : window_(window), catalog_(std::move(catalog)), store_(std::move(store)) {
  catalogToken_ = catalog_->lastError().subscribe([this](const auto&) { publish(); });
  storeToken_ = store_->diagnostics().subscribe([this](const auto&) { publish(); });
  // Hands over what the sources already hold, so the window need not wait for the first change.
  publish();
}

// The callbacks capture `this` and the sources are shared, so they may live on after this object:
// each subscription has to end here.
WindowDiagnostics::~WindowDiagnostics() {
  stopFollowing();
  catalog_->lastError().unsubscribe(catalogToken_);
  store_->diagnostics().unsubscribe(storeToken_);
}

void WindowDiagnostics::follow(std::shared_ptr<runtime::Session> session) {
  if (session == session_) return;
  // Must come before session_ is replaced, because the tokens belong to the old session and are
  // given back through it.
  stopFollowing();
  session_ = std::move(session);
  if (session_) {
    runtimeToken_ = session_->runtimeDiagnostic().subscribe([this](const auto&) { publish(); });
    resourcesToken_ =
        session_->resourceDiagnostics().subscribe([this](const auto&) { publish(); });
  }
  publish();
}

void WindowDiagnostics::setCreateFailure(std::optional<std::string> failure) {
  // Two empty optionals compare equal, so clearing an already clear failure publishes nothing.
  if (failure == createFailure_) return;
  createFailure_ = std::move(failure);
  publish();
}

void WindowDiagnostics::stopFollowing() {
  if (!session_) return;
  session_->runtimeDiagnostic().unsubscribe(runtimeToken_);
  session_->resourceDiagnostics().unsubscribe(resourcesToken_);
  session_.reset();
}

void WindowDiagnostics::publish() {
  ConnectionDiagnosticSources sources;
  sources.catalogError = catalog_->lastError().value();
  sources.sessionDiagnostics = store_->diagnostics().value();
  sources.createFailure = createFailure_;
  // With no session both fields keep their defaults, which replace the values of the session
  // followed before.
  if (session_) {
    sources.runtimeDiagnostic = session_->runtimeDiagnostic().value();
    sources.resourceDiagnostics = session_->resourceDiagnostics().value();
  }
  // The window adds its app-level texts and shows a session's own problems only while it
  // shows that session.
  window_.setDiagnosticInputs(std::move(sources));
}

}  // namespace brivel::app
