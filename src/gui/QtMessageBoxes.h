// SPDX-License-Identifier: GPL-3.0-or-later
// The on-screen form of the message-box service: an application-modal box that the raising thread
// waits for by yielding, so that no event loop is ever nested.
#pragma once

#include "core/MessageBox.h"

namespace runtime {

class QtMessageBoxes final : public MessageBoxService {
public:
    MessageButton show(const MessageRequest& request) override;
};

// The program ends without questions: every box still open is closed with the answer that changes
// nothing (Cancel, else No, else OK), and every box asked from now on gets that answer at once, its text
// written to the error output instead. resumeQuestions shows them again.
void endQuestions();
void resumeQuestions();

} // namespace runtime
