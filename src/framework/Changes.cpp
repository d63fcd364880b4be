#include "framework/Changes.h"

#include "gui/Application.h"
#include "storage/KeyedFile.h"

namespace framework {

void connectChangesToWindows() {
    runtime::KeyedFile::setChangeHandler(runtime::refreshWindows);
}

void disconnectChanges() {
    runtime::KeyedFile::setChangeHandler({});
}

} // namespace framework
