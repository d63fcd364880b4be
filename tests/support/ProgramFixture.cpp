// SPDX-License-Identifier: GPL-3.0-or-later
// Services up and down around each test.
#include "support/ProgramFixture.h"

#include "app/MessageTable.h"
#include "data/Dictionary.h"
#include "data/Globals.h"

namespace support {

// Clears the global requests and record buffers, which outlive a test within one process, then
// sets up messages before the dictionary. TearDown goes the other way: dictionary first, error
// manager last.
void ProgramFixture::SetUp() {
    PendingRequest = 0;
    LastResponse = 0;
    NavigationRequest = 0;
    BUYER.clear();
    LOG.clear();
    ErrorManager.init(messageTable());
    IniManager.init("tovask.INI");
    InitDictionary();
}

void ProgramFixture::TearDown() {
    ReleaseDictionary();
    ErrorManager.release();
}

std::string ProgramFixture::lastMessage() const {
    return boxes.shown().empty() ? std::string() : boxes.shown().back().text;
}

} // namespace support
