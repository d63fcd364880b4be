// The error manager: a table of messages raised by number, their placeholders filled from the error
// state, shown in a message box whose kind follows the message's level.
#pragma once

#include "core/MessageBox.h"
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
    const std::string& file() const { return m_file; }
    const std::string& field() const { return m_field; }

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

    bool m_ready = false;
    std::vector<Message> m_table;
    std::string m_file;
    std::string m_field;
    std::string m_message;
    runtime::Errc m_errorCode = runtime::Errc::NoError;
    std::string m_errorText;
    std::string m_systemCode;
    std::string m_systemText;
};

} // namespace framework
