// SPDX-License-Identifier: GPL-3.0-or-later
// Shows one procedure's window on the desktop, for looking at it (screenshots) without the frame:
//   tovask_show SelectBUYER
// It runs in the current folder's files, as the program does.
#include "app/MessageTable.h"
#include "buyer/SelectBUYER.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "gui/Application.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) != "SelectBUYER") {
        std::fprintf(stderr, "usage: tovask_show SelectBUYER\n");
        return 2;
    }
    runtime::Application application(argc, argv);
    return application.run([] {
        ErrorManager.init(messageTable());
        InitDictionary();
        BuyerRelations.open();
        PendingRequest = RequestSelect;
        SelectBUYER();
        BuyerRelations.close();
        ReleaseDictionary();
    });
}
