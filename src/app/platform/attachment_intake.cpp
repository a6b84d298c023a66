/*
 * Carries an image to the worker queue and its outcome back to the main thread.
 */
#include "app/platform/attachment_intake.hpp"

#include <utility>

namespace brivel::app {

void AttachmentIntake::load(AttachmentInput input, Completion done) {
  queue_.post([main = main_, input = std::move(input), done = std::move(done)]() mutable {
    Outcome outcome;
    try {
      outcome.image = input.loadPreparedImage();
    } catch (...) {
      // Kept as a value, so the failure reaches done instead of escaping the job.
      outcome.error = std::current_exception();
    }
    main.post([done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
  });
}

}  // namespace brivel::app
