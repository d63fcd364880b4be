// SPDX-License-Identifier: GPL-3.0-or-later
// Texts of the keyed-file layer's error numbers.
#include "storage/StorageError.h"

#include <ostream>

namespace runtime {

// Turns storage error numbers into fixed texts, words the reasons for a refusal, and prints errors
// to streams. The reasons share one helper that names the file, and both stream operators end in
// the text given here. None of it reads or changes stored state.
std::string errorText(Errc code) {
    switch (code) {
    case errors::NoError:
        return "No Error";
    case errors::FileNotFound:
        return "File Not Found";
    case errors::AccessDenied:
        return "Access Denied";
    case errors::RecordNotAvailable:
        return "Record Not Available";
    case errors::RecordNotFound:
        return "Record Not Found";
    case errors::FileNotOpen:
        return "File Not Open";
    case errors::DuplicateKey:
        return "Creates Duplicate Key";
    case errors::BadName:
        return "Invalid File Name";
    case errors::InvalidKeyFile:
        return "Key File Must Be Rebuilt";
    case errors::InvalidRecordDeclaration:
        return "Invalid Record Declaration";
    case errors::FileAlreadyOpen:
        return "File Already Open";
    case errors::RecordChanged:
        return "Record Changed By Another Station";
    case errors::SystemError:
        return "Operating System Error";
    case errors::FileReplaced:
        return "File Removed Or Replaced";
    case errors::FileDamaged:
        return "File Is Damaged";
    case errors::OutcomeUnknown:
        return "Change May Have Been Made; It Is Checked When The Server Answers Again";
    case errors::EarlierChangeMade:
        return "The Earlier Change Was Made; This One Was Not";
    default:
        // Reached by a number outside the listed ones, such as one cast from an int: 7 gives
        // "Unknown Error 7".
        return "Unknown Error " + std::to_string(static_cast<int>(code));
    }
}

namespace reasons {

namespace {
// Gives "the LOG file" for "LOG" and plain "the file" for an empty name, so each sentence built
// around it still reads whole. It brings its own article, so callers must not add one.
std::string named(const std::string& file) {
    return file.empty() ? "the file" : "the " + file + " file";
}
} // namespace

std::string readOnly(const std::string& file) {
    return "you may read " + named(file) + " but not change it";
}

std::string locked(const std::string& file) {
    return "another station holds " + named(file) + " locked; try again";
}

std::string crossed(const std::string& file) {
    return "another station changed " + named(file) + " at the same moment; try again";
}

std::string unreadable(const std::string& file) {
    return "your login may not read " + named(file) + "; whoever runs the server must allow it";
}

// The server's own words are kept in brackets, unchanged, after the plain sentence.
std::string notAllowed(const std::string& serverText) {
    return "your login is not allowed this (" + serverText + ")";
}

std::string repairing(const std::string& file) {
    return named(file) + " is being repaired at another station; try again in a moment";
}

// The owner is named twice, as the one who may repair and as the one who must act first.
std::string notOwner(const std::string& file, const std::string& owner) {
    return "only the owner of " + named(file) + ", " + owner + ", may repair it: " + owner +
           " must start Tovask once first";
}

std::string oldNames(const std::string& file, const std::string& owner) {
    return named(file) + " still has the names an older Tovask gave it: its owner, " + owner +
           ", must start Tovask once first to rename them";
}

} // namespace reasons

std::ostream& operator<<(std::ostream& out, Errc code) {
    // The cast is needed: a scoped enum does not convert to int by itself, and streaming the code
    // directly would call this operator again without end.
    return out << static_cast<int>(code) << ' ' << errorText(code);
}

std::ostream& operator<<(std::ostream& out, StorageResult result) {
    // Passes on the bare code, so a result prints just as its error number does; success prints "0
    // No Error".
    return out << result.code();
}

} // namespace runtime
