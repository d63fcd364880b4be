// SPDX-License-Identifier: GPL-3.0-or-later
// The managers' messages for their tests: the program keeps its own table above the managers.
#include "support/ManagerFixture.h"

namespace support {

// Builds the message table that ManagerFixture::SetUp hands to its error manager, so that a
// manager's error can be raised and its box read without the program's own table. Each row holds
// the number a message is raised by, its level, its title and its text. The words after a % sign
// are placeholders and leave here unfilled. The vector is built anew on each call, so no test sees
// another's changes to it.
std::vector<framework::Message> managerMessages() {
    using enum framework::Level;
    // The rows follow no numeric order, and each number stands here once. Titles do not tell rows
    // apart: 30 and 14 are both "Record Was Not Updated", and only 14 goes on to say that the
    // other station's changes will be displayed. A row's level must suit its wording: the four
    // Question rows (39, 8, 37, 36) end by asking something, the others only state what happened.
    return {
        {18, Notice, "Invalid Key", "%File key file is invalid. Key must be rebuilt."},
        {29, Fatal, "Key was not built", "Error: (%ErrorText) repairing key for %File."},
        {5, Fatal, "File Creation Error", "Error: (%ErrorText) creating %File."},
        {26, Notice, "Procedure not defined", "The Procedure %Message has not been defined."},
        {22, Notice, "Field contents error", "The value of %Field must be found in the %Message file."},
        {16, Notice, "Record Insert Error",
         "An error was experienced during the creation of a record. Error: %ErrorText."},
        {30, Notice, "Record Was Not Updated", "This record was changed by another station."},
        {14, Notice, "Record Was Not Updated",
         "This record was changed by another station. Those changes will now be displayed. Use the Ditto Button or "
         "Ctrl+' to recall your changes."},
        {39, Question, "Record Update Error",
         "An error was experienced changing this record. Do you want to try to save again?"},
        {8, Question, "Record Delete Error",
         "An error was experienced deleting this record. Do you want to try to delete it again?"},
        {10, Notice, "Duplicate Key Error", "Adding this record creates a duplicate entry for the key: %Message"},
        {12, Notice, "File Load Error", "%File File Load Error.  Error: %ErrorText."},
        {9, Fatal, "File Access Error", "File (%File) could not be opened.  Error: %ErrorText."},
        {28, Notice, "Record was not updated",
         "An error (%ErrorText) was experienced when making changes to the %File file."},
        {27, Notice, "Record was not deleted",
         "An error (%ErrorText) was experienced when deleting a record from the %File file."},
        {37, Question, "Confirm Delete", "Are you sure you want to delete the highlighted record?"},
        {36, Question, "Save Record", "Do you want to save the changes to this record?"},
        {19, Notice, "Transaction cancelled", "Error: (%ErrorText) attempting to frame the transaction on %File."},
        {31, Notice, "Record Retrieval Error",
         "Error: (%ErrorText) attempting to access a record from the %File file.  Returning to previous window."},
    };
}

} // namespace support
