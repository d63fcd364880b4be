// SPDX-License-Identifier: GPL-3.0-or-later
// Every message the program can show: number, level (1 question, 3 fatal, 5 notice), title and text.
#include "app/MessageTable.h"

// Builds the list that turns a message number into what the user sees, afresh on each call and
// handed over by value. MainRoutine gives it to ErrorManager.init before InitDictionary, so the
// texts are in place before the dictionary is set up and the frame opens its files. Code elsewhere
// names a message by its number alone: OfferUnsavedEntries raises 45 with the entry's title and
// takes GoAhead as Yes. The words %File, %Field, %Message and %ErrorText mark where details of the
// case at hand belong, so a text may use just those that its raiser has details for.
std::vector<framework::Message> messageTable() {
    using enum framework::Level;
    // A number must stay unique and keep its meaning, since callers hold it as a constant; the
    // position says nothing about it, as 45 stands last, after 68. Titles do not tell messages
    // apart: 65 and 66 are both "Damaged File", yet one is a notice about a file open read-only
    // and the other is fatal. Adjacent literals join with nothing between them, so a continued
    // text carries its own space, as after "have" in 33. In 65 and 66 the text adds .sqlite
    // itself, so %File has to be the bare name: LOG gives LOG.sqlite and LOG-recovered.sqlite.
    return {
        {18, Notice, "Invalid Key", "%File key file is invalid. Key must be rebuilt."},
        {29, Fatal, "Key was not built", "Error: (%ErrorText) repairing key for %File."},
        {5, Fatal, "File Creation Error", "Error: (%ErrorText) creating %File."},
        {26, Notice, "Procedure not defined", "The Procedure %Message has not been defined."},
        {24, Notice, "Range Error", "The value of %Field must be lower than %Message."},
        {25, Notice, "Range Error", "The value of %Field must be higher than %Message."},
        {23, Notice, "Range Error", "The value of %Field must be between %Message."},
        {22, Notice, "Field contents error", "The value of %Field must be found in the %Message file."},
        {33, Notice, "Referential Integrity Update Error",
         "This record is referenced from the file %File. Linking field(s) have been restricted from change and have "
         "been reset to original values."},
        {32, Notice, "Referential Integrity Delete Error",
         "This record is referenced from the file %File. This record cannot be deleted while these references "
         "exist."},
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
        {15, Notice, "Invalid Request", "This form cannot be used to insert a record"},
        {38, Notice, "Invalid Request", "This form cannot be used to update a record"},
        {7, Notice, "Invalid Request", "This form cannot be used to delete a record"},
        {3, Question, "Changes will be lost!", "Are you sure you want to cancel?"},
        {10, Notice, "Duplicate Key Error", "Adding this record creates a duplicate entry for the key: %Message"},
        {1, Question, "Auto Increment Error",
         "Attempts to automatically number this record have failed.  Error: %ErrorText. Try Again?"},
        {12, Notice, "File Load Error", "%File File Load Error.  Error: %ErrorText."},
        {2, Question, "Beginning of File Error",
         "The beginning of the file was encountered. Do you want to start again from the end of the file?"},
        {11, Question, "End of File Error",
         "The end of the file was encountered. Do you want to start again from the beginning?"},
        {9, Fatal, "File Access Error", "File (%File) could not be opened.  Error: %ErrorText."},
        {65, Notice, "Damaged File",
         "The file %File.sqlite is damaged (%Message) and is open read-only: nothing in it can be changed, deleted "
         "or purged. To recover its records into a new file, exit the program and run:  sqlite3 %File.sqlite "
         "\".dump\" | sqlite3 %File-recovered.sqlite"},
        {66, Fatal, "Damaged File",
         "The file %File.sqlite is damaged (%ErrorText) and cannot be opened. To recover its records into a new "
         "file, run:  sqlite3 %File.sqlite \".dump\" | sqlite3 %File-recovered.sqlite"},
        {28, Notice, "Record was not updated",
         "An error (%ErrorText) was experienced when making changes to the %File file."},
        {27, Notice, "Record was not deleted",
         "An error (%ErrorText) was experienced when deleting a record from the %File file."},
        {37, Question, "Confirm Delete", "Are you sure you want to delete the highlighted record?"},
        {36, Question, "Save Record", "Do you want to save the changes to this record?"},
        {19, Notice, "Transaction cancelled", "Error: (%ErrorText) attempting to frame the transaction on %File."},
        {31, Notice, "Record Retrieval Error",
         "Error: (%ErrorText) attempting to access a record from the %File file.  Returning to previous window."},
        {40, Notice, "View Open Error",
         "Error: (%ErrorText) attempting to open the current VIEW. Filter and Range Limits ignored."},
        {21, Question, "Record Added", "This record has been added to the file. Do you want to add another record?"},
        {42, Notice, "Record not read",
         "A record held by another station was encountered reading from the %File file."},
        {43, Notice, "Add New Record?", "Record match not found, do you wish to add a new one?"},
        {60, Notice, "File Removed or Replaced",
         "%File was removed or replaced by another program while Tovask had it open. This change was not saved, and "
         "nothing more will be saved to it. Close Tovask and start it again to use the file now in the folder."},
        {61, Notice, "File Removed or Replaced",
         "%File was removed or replaced by another program while Tovask had it open. The list shows the file as it "
         "was and reads no more of it. Close Tovask and start it again to use the file now in the folder."},
        {62, Notice, "Journal Set Aside",
         "Journal files beside %File did not belong to it and were set aside unused: %Message. Nothing of them was "
         "applied to %File."},
        {63, Notice, "Read-Only File",
         "%File can only be read: %Message. Entries can be browsed, exported and printed, but not added, changed or "
         "deleted."},
        {64, Notice, "Read-Only File", "%File can only be read: entries cannot be added, changed or deleted."},
        {44, Notice, "Value Error", "The value of %Field must be in the list : %Message."},
        {67, Notice, "Records Not Imported",
         "Error: (%ErrorText) adding %Message to the %File file. Nothing was imported."},
        {68, Notice, "Record was not deleted",
         "The entries to be purged could not be kept in %Message. Nothing was removed."},
        {45, Question, "Recover Unsaved Entry",
         "An entry was not saved when the program was ended (%Message). Do you want to put it back into its form?"},
    };
}
