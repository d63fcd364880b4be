// The error numbers and texts of the keyed-file layer.
#pragma once

#include <string>

namespace runtime {

namespace errors {
constexpr int FileNotFound = 2;
constexpr int AccessDenied = 5;
constexpr int RecordNotAvailable = 33; // reading past the last record of a sequence
constexpr int RecordNotFound = 35;     // no record with the key or position asked for
constexpr int FileNotOpen = 37;
constexpr int DuplicateKey = 40;
constexpr int InvalidKeyFile = 46; // a key is missing or damaged: rebuild the keys
constexpr int InvalidRecordDeclaration = 47;
constexpr int BadName = 45;
constexpr int FileAlreadyOpen = 52;
constexpr int RecordChanged = 89; // another station changed the record since it was read
constexpr int SystemError = 90;   // reported below the keyed-file layer; see the system code and text
} // namespace errors

struct StorageError {
    int code = 0;
    std::string text;
    int systemCode = 0;     // for SystemError: the operating system's errno, or the database engine's code
    std::string systemText; // for SystemError: its text
};

// The fixed text of an error number.
std::string errorText(int code);

} // namespace runtime
