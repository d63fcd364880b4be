// The error manager: a table of messages raised by number, their placeholders filled from the error
// state, shown in a message box whose kind follows the message's level.
#pragma once

#include "core/MessageBox.h"

#include <cstdint>
#include <string>
#include <vector>

namespace framework {

struct Message {
    std::uint16_t number = 0;
    int level = 0;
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
    const std::string& file() const { return m_file; }
    const std::string& field() const { return m_field; }

    // Shows the message and returns the level for the caller: 5 after a notice, 0 or 4 after a question
    // (Yes or No), 0 for level 0; a fatal message ends the program after OK.
    int raise(int number);
    int raise(int number, std::string text);
    // Fills the error state for the message as raise() does, but shows nothing; returns its level.
    int raiseQuietly(int number);
    // A question answered with Yes, No or Cancel; the default button is given.
    runtime::MessageButton ask(int number, runtime::MessageButtons buttons, runtime::MessageButton defaultButton);

    // The message's text with its placeholders filled from the current error state.
    std::string fill(const Message& message) const;
    const Message* find(int number) const;

private:
    const Message& lookup(int number);
    void captureStorageError();

    bool m_ready = false;
    std::vector<Message> m_table;
    std::string m_file;
    std::string m_field;
    std::string m_message;
    int m_errorCode = 0;
    std::string m_errorText;
    std::string m_systemCode;
    std::string m_systemText;
};

} // namespace framework
