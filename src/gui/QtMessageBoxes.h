// The on-screen form of the message-box service: an application-modal box that the raising thread
// waits for by yielding, so that no event loop is ever nested.
#pragma once

#include "core/MessageBox.h"

namespace runtime {

class QtMessageBoxes final : public MessageBoxService {
public:
    MessageButton show(const MessageRequest& request) override;
};

} // namespace runtime
