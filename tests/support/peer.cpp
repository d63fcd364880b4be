// SPDX-License-Identifier: GPL-3.0-or-later
// A second station for tests: another process working on the files of a folder.
//   tovask_test_peer FOLDER REQUISITION VENDOR
//     exits 0 when the entry with that requisition number was rewritten with the new vendor;
//   tovask_test_peer FOLDER replace REQUISITION NEW-REQUISITION
//     exits 0 when the entry with that requisition number was deleted and a copy of it under the
//     new number was added;
//   tovask_test_peer FOLDER buyer ID NAME
//     exits 0 when the buyer with that code was renamed;
//   tovask_test_peer FOLDER
//     opens both files as the program does at its start (creating them when missing) and exits 0
//     when both opened, 3 when the program would have ended with a fatal message.
#include "app/MessageTable.h"
#include "core/Halt.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/Level.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

int openBoth() {
    runtime::setHaltHandler([](int, const std::string&) { std::_Exit(3); });
    const bool opened =
        LogFileManager.open() == framework::level::GoAhead && BuyerFileManager.open() == framework::level::GoAhead;
    LogFileManager.close();
    BuyerFileManager.close();
    return opened ? 0 : 1;
}

int changeVendor(const char* requisition, const char* vendor) {
    int status = 1;
    if (LogRelations.open() == framework::level::GoAhead) {
        LOG.REQUISITION.set(requisition);
        if (LogFileManager.fetch(LOG_KeyREQUISITION).ok() && LOG.VENDOR.set(vendor) &&
            LogRelations.update() == framework::level::GoAhead) {
            status = 0;
        }
        LogRelations.close();
    }
    return status;
}

int replaceEntry(const char* requisition, const char* replacement) {
    int status = 1;
    if (LogRelations.open() == framework::level::GoAhead) {
        LOG.REQUISITION.set(requisition);
        if (LogFileManager.fetch(LOG_KeyREQUISITION).ok() &&
            LogRelations.deleteRecord(false) == framework::level::GoAhead && LOG.REQUISITION.set(replacement) &&
            LogFileManager.insert() == framework::level::GoAhead) {
            status = 0;
        }
        LogRelations.close();
    }
    return status;
}

int renameBuyer(const char* id, const char* name) {
    int status = 1;
    if (BuyerRelations.open() == framework::level::GoAhead) {
        BUYER.ID.set(std::atoi(id));
        if (BuyerFileManager.fetch(BUYER_KeyID).ok() && BUYER.NAME.set(name) &&
            BuyerRelations.update() == framework::level::GoAhead) {
            status = 0;
        }
        BuyerRelations.close();
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 5 ? argv[2] : "";
    if (argc != 2 && argc != 4 && mode != "replace" && mode != "buyer") {
        return 2;
    }
    std::filesystem::current_path(argv[1]);
    ErrorManager.init(messageTable());
    InitDictionary();
    const int status = argc == 2         ? openBoth()
                       : argc == 4       ? changeVendor(argv[2], argv[3])
                       : mode == "buyer" ? renameBuyer(argv[3], argv[4])
                                         : replaceEntry(argv[3], argv[4]);
    ReleaseDictionary();
    ErrorManager.release();
    return status;
}
