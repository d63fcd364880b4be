// A second station for tests: another process that changes a log entry in the files of a folder.
//   tovask_test_peer FOLDER REQUISITION VENDOR
// Exits 0 when the entry with that requisition number was rewritten with the new vendor.
#include "app/MessageTable.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/Level.h"

#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    std::filesystem::current_path(argv[1]);
    ErrorManager.init(messageTable());
    InitDictionary();
    int status = 1;
    if (LogRelations.open() == framework::level::GoAhead) {
        LOG.REQUISITION.set(argv[2]);
        if (LogFileManager.fetch(LOG_KeyREQUISITION) == 0 && LOG.VENDOR.set(argv[3]) &&
            LogRelations.update() == framework::level::GoAhead) {
            status = 0;
        }
        LogRelations.close();
    }
    ReleaseDictionary();
    ErrorManager.release();
    return status;
}
