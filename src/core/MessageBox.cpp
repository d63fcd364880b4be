// SPDX-License-Identifier: GPL-3.0-or-later
// The message-box service in force, and the console form used where no window system is up.
#include "core/MessageBox.h"

#include <cstdio>

namespace runtime {
namespace {

class ConsoleMessageBoxes final : public MessageBoxService {
public:
    MessageButton show(const MessageRequest& request) override {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        return request.defaultButton;
    }
};

ConsoleMessageBoxes g_console;
MessageBoxService* g_service = &g_console;

} // namespace

MessageButton showMessage(const MessageRequest& request) {
    return g_service->show(request);
}
void warn(const std::string& caption, const std::string& text) {
    (void)showMessage({caption, text, MessageIcon::Exclamation}); // OK is its only answer
}
void setMessageBoxService(MessageBoxService* service) {
    g_service = service ? service : &g_console;
}

} // namespace runtime
