// SPDX-License-Identifier: GPL-3.0-or-later
// Filling and showing messages.
#include "framework/ErrorManager.h"

#include "core/Halt.h"
#include "framework/Level.h"
#include "storage/Database.h"

#include <cstdio>

namespace framework {
namespace {

constexpr std::size_t kStateLength = 254;
constexpr std::size_t kTextLength = 2000;
// Differs from kFatalStatus, so that a number missing from the table can be told from a fatal
// message by the exit status.
constexpr int kInternalErrorStatus = 70;
// A start that ends on a fatal message ends as a failure, so that a script or a launcher can tell.
constexpr int kFatalStatus = 1;

std::string limited(std::string text, std::size_t length) {
    if (text.size() > length) {
        text.resize(length);
    }
    return text;
}

// Replaces every occurrence present when it starts; what it inserts is not searched again.
std::string replaceAll(const std::string& text, const std::string& placeholder, const std::string& value) {
    // For "Key %Field bad" and the value "Name", the match at 4 appends "Key " and "Name", the
    // search goes on from 10, and the tail " bad" is added after the loop. The placeholder must
    // not be empty, or from would never advance.
    std::string result;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
        result.append(text, from, at - from);
        result += value;
    }
    result.append(text, from, std::string::npos);
    return result;
}

} // namespace

// Replaces the whole table. Pointers and references from find and lookup lead into it, so it must
// not be replaced or released while a message is being raised.
void ErrorManager::init(std::vector<Message> table) {
    m_table = std::move(table);
    m_ready = true;
}

void ErrorManager::release() {
    m_table.clear();
    m_ready = false;
}

// The name stays in the state for later messages and log lines until it is set again.
void ErrorManager::setFile(std::string name) {
    m_state.file = limited(std::move(name), kStateLength);
}
void ErrorManager::setField(std::string name) {
    m_state.field = limited(std::move(name), kStateLength);
}

// When a number occurs twice in the table, the first entry wins.
const Message* ErrorManager::find(int number) const {
    for (const auto& message : m_table) {
        if (message.number == number) {
            return &message;
        }
    }
    return nullptr;
}

// Callers get a reference and need no null check, because a missing number ends the program here.
// The box is shown directly, as going through raise would look up the table again.
const Message& ErrorManager::lookup(int number) {
    if (const auto* message = find(number)) {
        return *message;
    }
    // A number outside the table is a fault of the program itself.
    runtime::showMessage(
        {"Internal Error",
         "Message number " + std::to_string(number) + " is not in the message table.  Press OK to end this application",
         runtime::MessageIcon::Information, runtime::MessageButtons::Ok, runtime::MessageButton::Ok});
    runtime::halt(kInternalErrorStatus, "Internal Error");
}

// Takes a copy of the last storage error, so the text is built from the state as it was when the
// message was raised. A system code of 0 becomes an empty string, which storageErrorText takes as
// no number to show.
void ErrorManager::captureStorageError() {
    const auto& error = runtime::Database::instance().lastError();
    m_state.errorCode = error.code;
    m_state.errorText = limited(error.text, kStateLength);
    m_state.systemCode = error.systemCode ? std::to_string(error.systemCode) : std::string();
    m_state.systemText = limited(error.systemText, kStateLength);
    m_state.reason = limited(error.reason, kStateLength);
}

// A server's message has no number of the system's. A refusal's reason follows its number: "Access
// Denied (5): you may read the LOG file but not change it".
std::string ErrorManager::storageErrorText() const {
    // A system error shows the system's own text, as in "Disk full (112)", or the text alone when
    // there is no code.
    if (m_state.errorCode == runtime::errors::SystemError) {
        return m_state.systemText + (m_state.systemCode.empty() ? std::string() : " (" + m_state.systemCode + ")");
    }
    return m_state.errorText + " (" + std::to_string(static_cast<int>(m_state.errorCode)) + ")" +
           (m_state.reason.empty() ? std::string() : ": " + m_state.reason);
}

std::string ErrorManager::fill(const Message& message) const {
    const std::string errorCode = std::to_string(static_cast<int>(m_state.errorCode));
    const std::string errorText = storageErrorText();
    std::string text = message.text;
    text = replaceAll(text, "%File", m_state.file);
    // %ErrorCode and %ErrorText must be replaced before %Error, which begins both of them;
    // otherwise "%ErrorCode" would turn into the error's text followed by "Code".
    text = replaceAll(text, "%ErrorCode", errorCode);
    text = replaceAll(text, "%ErrorText", errorText);
    text = replaceAll(text, "%Error", m_state.errorText);
    text = replaceAll(text, "%FileErrorCode", m_state.systemCode);
    text = replaceAll(text, "%FileError", m_state.systemText);
    text = replaceAll(text, "%Message", m_state.message);
    text = replaceAll(text, "%Field", m_state.field);
    // The limit applies to the finished text, after the values have been put in.
    return limited(std::move(text), kTextLength);
}

// The text has to be in the state before raise(number) fills the message from it. It stays there,
// so a later raise without a text still fills %Message with it.
Level ErrorManager::raise(int number, std::string text) {
    m_state.message = limited(std::move(text), kStateLength);
    return raise(number);
}

// For callers that want only the level: no box is shown for a number in the table, and the storage
// error is still captured for later use.
Level ErrorManager::raiseQuietly(int number) {
    captureStorageError();
    return lookup(number).level;
}

Level ErrorManager::raise(int number) {
    captureStorageError();
    const Message& message = lookup(number);
    const std::string text = fill(message);
    using runtime::MessageButton, runtime::MessageButtons, runtime::MessageIcon;
    switch (message.level) {
    case level::GoAhead:
        return level::GoAhead;
    case level::Notice:
        runtime::showMessage({message.title, text, MessageIcon::Information, MessageButtons::Ok, MessageButton::Ok});
        return level::Notice;
    case level::Question:
    // Both levels ask the same question, and the user's answer decides what is returned, not the
    // level in the table: Yes gives GoAhead, anything else Cancel.
    case level::Cancel: {
        const auto answer = runtime::showMessage(
            {message.title, text, MessageIcon::Exclamation, MessageButtons::YesNo, MessageButton::Yes});
        return answer == MessageButton::Yes ? level::GoAhead : level::Cancel;
    }
    // Any level not named above is fatal: the message is shown and the program halted, so the
    // caller gets no level back.
    default:
        runtime::showMessage({message.title, text + "  Press OK to end this application", MessageIcon::Information,
                              MessageButtons::Ok, MessageButton::Ok});
        runtime::halt(kFatalStatus, message.title);
    }
}

// Uses neither the table nor a box, so it also works for a failure that has no message number. The
// line starts with the name last given to setFile.
void ErrorManager::log(const std::string& action) {
    captureStorageError();
    std::fprintf(stderr, "%s: %s: %s\n", m_state.file.c_str(), action.c_str(), storageErrorText().c_str());
}

// Ignores the message's level, so even a fatal one comes back with the button pressed, and the
// caller decides what it means.
runtime::MessageButton ErrorManager::ask(int number, runtime::MessageButtons buttons,
                                         runtime::MessageButton defaultButton) {
    captureStorageError();
    const Message& message = lookup(number);
    return runtime::showMessage(
        {message.title, fill(message), runtime::MessageIcon::Exclamation, buttons, defaultButton});
}

} // namespace framework
