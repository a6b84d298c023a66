#pragma once

#include <exception>
#include <functional>
#include <optional>

#include "app/core/prepared_attachment_image.hpp"
#include "app/platform/attachment_input.hpp"
#include "app_runtime/support/background_queue.hpp"
#include "app_runtime/support/main_executor.hpp"

namespace brivel::app {

/// Prepares the composer's images on a worker thread, one at a time in the order given, and
/// hands each outcome back on the main thread. Owned by the composer view; main thread only.
/// Destroying it drops the images not yet started and waits for the one being prepared.
class AttachmentIntake {
 public:
  /// Exactly one of the two is set.
  struct Outcome {
    std::optional<PreparedAttachmentImage> image;
    std::exception_ptr error;
  };
  using Completion = std::function<void(Outcome outcome)>;

  explicit AttachmentIntake(runtime::MainExecutor main) : main_(std::move(main)) {}

  /// Starts preparing `input`; `done` runs on the main thread with the image or the error.
  void load(AttachmentInput input, Completion done);

 private:
  runtime::MainExecutor main_;
  // Last, so its worker is joined before the executor it posts through goes.
  runtime::BackgroundQueue queue_;
};

}  // namespace brivel::app
