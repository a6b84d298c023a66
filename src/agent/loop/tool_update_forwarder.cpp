/*
 * Lends a mailbox a reusable thread that drains it batch by batch.
 */
#include "agent/loop/tool_update_forwarder.hpp"

#include <utility>

#include "agent/loop/tool_update_mailbox.hpp"

namespace brivel::agent {

void ToolUpdateForwarder::forward(const std::shared_ptr<ToolUpdateMailbox>& mailbox,
                                  Deliver deliver) {
  mailbox->startTakerWhenUpdateWaits(
      [this, deliver = std::move(deliver)](std::shared_ptr<ToolUpdateMailbox> waiting) {
        threads_.run([mailbox = std::move(waiting), deliver] {
          // Taking again also tells the mailbox that the previous batch was delivered, which its
          // close waits for; an empty batch ends the work.
          for (auto updates = mailbox->take(); !updates.empty(); updates = mailbox->take()) {
            for (auto& update : updates) deliver(std::move(update));
          }
        });
      });
}

}  // namespace brivel::agent
