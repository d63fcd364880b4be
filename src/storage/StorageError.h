// SPDX-License-Identifier: GPL-3.0-or-later
// The error numbers and texts of the keyed-file layer, and the result every storage operation gives.
#pragma once

#include <iosfwd>
#include <string>

namespace runtime {

// A storage error number, as the user reads it in a message ("Creates Duplicate Key (40)"). A type of
// its own, so that it never mixes with other numbers: a level of the error manager, an engine's code.
enum class Errc : int {
    NoError = 0,
    FileNotFound = 2,
    AccessDenied = 5,
    RecordNotAvailable = 33, // reading past the last record of a sequence
    RecordNotFound = 35,     // no record with the key or position asked for
    FileNotOpen = 37,
    DuplicateKey = 40,
    BadName = 45,
    InvalidKeyFile = 46, // a key is missing or damaged: rebuild the keys
    InvalidRecordDeclaration = 47,
    FileAlreadyOpen = 52,
    RecordChanged = 89,     // another station changed the record since it was read
    SystemError = 90,       // reported below the keyed-file layer; see the system code and text
    FileDamaged = 92,       // the engine found the file damaged: it is read-only while it stays open
    FileReplaced = 93,      // the file under its name is no longer the one open; the system text names it
    OutcomeUnknown = 94,    // the server's answer to a commit was lost, and it could not be asked how it ended
    EarlierChangeMade = 95, // that change was made after all: the next change is refused, once
};

// The numbers as the program names them: errors::DuplicateKey.
namespace errors {
using enum Errc;
} // namespace errors

// What a storage operation gives back: no error, or the number of the one that stopped it (its text in
// Database::instance().lastError()). As with std::error_code, it converts to true when it is an error,
// so that `if (const auto failed = file.add())` reads as it runs. It may not be dropped: an error
// nobody looks at is an error nobody is told of.
class [[nodiscard]] StorageResult {
public:
    constexpr StorageResult() = default;
    constexpr StorageResult(Errc code) : m_code(code) {} // not explicit: every error number is a result
    constexpr Errc code() const { return m_code; }
    constexpr int number() const { return static_cast<int>(m_code); } // as messages show it
    constexpr bool ok() const { return m_code == Errc::NoError; }
    constexpr explicit operator bool() const { return !ok(); }
    friend constexpr bool operator==(StorageResult, StorageResult) = default;

private:
    Errc m_code = Errc::NoError;
};

struct StorageError {
    Errc code = Errc::NoError;
    std::string text;
    int systemCode = 0;     // for SystemError: the operating system's errno, or the database engine's code
    std::string systemText; // for SystemError: its text
    bool damaged = false;   // the engine reports the file's pages damaged
    // Why the engine refused, in words its user understands, told after the error's number ("Access Denied
    // (5): you may read the LOG file but not change it"); empty when the number says it all.
    std::string reason{};
};

// The fixed text of an error number.
std::string errorText(Errc code);

// The reasons a refusal gives, each naming the file as the user knows it ("LOG").
namespace reasons {
std::string readOnly(const std::string& file);   // the file, or the login, may only read
std::string locked(const std::string& file);     // another station holds a lock on it
std::string crossed(const std::string& file);    // another station's change crossed this one
std::string unreadable(const std::string& file); // the login may not read it at all
std::string notAllowed(const std::string& serverText);
std::string repairing(const std::string& file);                          // another station is repairing it
std::string notOwner(const std::string& file, const std::string& owner); // only its owner may repair it
std::string oldNames(const std::string& file, const std::string& owner); // its names are an older program's
} // namespace reasons

// "40 Creates Duplicate Key", for the tests' messages and the logs.
std::ostream& operator<<(std::ostream& out, Errc code);
std::ostream& operator<<(std::ostream& out, StorageResult result);

} // namespace runtime
