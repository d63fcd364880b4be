// The frame procedure. Until the frame window lands it opens LOG and BUYER (creating either when
// missing), and closes them again.
#include "app/Main.h"

#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/Level.h"

void Main() {
    const std::uint8_t request = PendingRequest;
    (void)request;
    PendingRequest = 0;
    LastResponse = 0;
    bool fileOpened = false;
    // Opening LOG only marks BUYER open; using both at once means a first start creates both files.
    if (LogRelations.open() == framework::level::GoAhead && LogFileManager.use() == framework::level::GoAhead &&
        BuyerFileManager.use() == framework::level::GoAhead) {
        fileOpened = true;
    }
    if (fileOpened) {
        LogRelations.close();
    }
    LastResponse = ResponseCompleted;
}
