// Texts of the keyed-file layer's error numbers.
#include "storage/StorageError.h"

#include <ostream>

namespace runtime {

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
        return "Unknown Error " + std::to_string(static_cast<int>(code));
    }
}

std::ostream& operator<<(std::ostream& out, Errc code) {
    return out << static_cast<int>(code) << ' ' << errorText(code);
}

std::ostream& operator<<(std::ostream& out, StorageResult result) {
    return out << result.code();
}

} // namespace runtime
