// SPDX-License-Identifier: GPL-3.0-or-later
// The error manager: a table of messages raised by number, their placeholders filled from the error
// state, shown in a message box whose kind follows the message's level.
#pragma once

#include "core/MessageBox.h"
#include "core/Threads.h"
#include "framework/Level.h"
#include "storage/StorageError.h"

#include <cstdint>
#include <string>
#include <vector>

namespace framework {

struct Message {
    std::uint16_t number = 0;
    Level level = Level::GoAhead;
    std::string title;
    std::string text;
};

class ErrorManager {
public:
    void init(std::vector<Message> table);
    void release();
    bool ready() const { return m_ready; }
    const std::vector<Message>& table() const { return m_table; }

    void setFile(std::string name);
    void setField(std::string name);
    const std::string& file() const { return m_state.file; }
    const std::string& field() const { return m_state.field; }

    // Shows the message and returns the level for the caller: 5 after a notice, 0 or 4 after a question
    // (Yes or No), 0 for level 0; a fatal message ends the program after OK.
    Level raise(int number);
    Level raise(int number, std::string text);
    // Fills the error state for the message as raise() does, but shows nothing; returns its level.
    Level raiseQuietly(int number);
    // Writes the storage's last error to the program's log (its standard error) for a failure that no
    // message box may tell, as a file closes: "PART: closing the file: Access Denied (5)".
    void log(const std::string& action);
    // A question answered with Yes, No or Cancel; the default button is given.
    runtime::MessageButton ask(int number, runtime::MessageButtons buttons, runtime::MessageButton defaultButton);

    // The message's text with its placeholders filled from the current error state.
    std::string fill(const Message& message) const;
    const Message* find(int number) const;

private:
    const Message& lookup(int number);
    void captureStorageError();
    std::string storageErrorText() const; // %ErrorText

    // What a message is filled from. Each thread has its own: a thread that waits for a server or a
    // lock between naming its file and raising its message lets other threads raise theirs meanwhile.
    struct State {
        std::string file;
        std::string field;
        std::string message;
        runtime::Errc errorCode = runtime::Errc::NoError;
        std::string errorText;
        std::string systemCode;
        std::string systemText;
        std::string reason; // the storage's why, told after the error's number
    };

    bool m_ready = false;
    std::vector<Message> m_table;
    State m_state;
    runtime::ThreadLocal<State> m_threadState{m_state, State{}};
};

} // namespace framework
