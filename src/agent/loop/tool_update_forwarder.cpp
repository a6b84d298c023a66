#include "agent/loop/tool_update_forwarder.hpp"

#include <utility>

#include "agent/loop/tool_update_mailbox.hpp"

namespace brivel::agent {

void ToolUpdateForwarder::forward(std::shared_ptr<ToolUpdateMailbox> mailbox, Deliver deliver) {
  threads_.run([mailbox = std::move(mailbox), deliver = std::move(deliver)] {
    while (auto update = mailbox->take()) deliver(std::move(*update));
  });
}

}  // namespace brivel::agent
