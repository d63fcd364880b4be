// The windows hear of the changes the program makes to its files.
#pragma once

namespace framework {

// From now on every change a keyed file makes refreshes the open windows; and no longer.
void connectChangesToWindows();
void disconnectChanges();

} // namespace framework
