// SPDX-License-Identifier: GPL-3.0-or-later
// The one service through which the program shows a message box and learns which button was pressed.
// The program installs its on-screen form; tests install a scripted one.
#pragma once

#include <string>

namespace runtime {

enum class MessageIcon { Information, Exclamation };
enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageButton { Ok, Yes, No, Cancel };

struct MessageRequest {
    std::string caption;
    std::string text;
    MessageIcon icon = MessageIcon::Information;
    MessageButtons buttons = MessageButtons::Ok;
    MessageButton defaultButton = MessageButton::Ok;
};

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows the message and returns the button pressed; returns only once the user has answered.
    virtual MessageButton show(const MessageRequest& request) = 0;
};

MessageButton showMessage(const MessageRequest& request);
// A warning with OK alone: what the user asked for could not be done, and why.
void warn(const std::string& caption, const std::string& text);
// Installs the service (nullptr: the console form, which prints the message and takes the default).
void setMessageBoxService(MessageBoxService* service);

} // namespace runtime
