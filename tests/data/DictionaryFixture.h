// SPDX-License-Identifier: GPL-3.0-or-later
// The dictionary's tests over a fresh data folder: both files opened, buyers and log entries added
// through the dictionary's own file managers.
#pragma once

#include "data/Dictionary.h"
#include "framework/Level.h"
#include "support/ProgramFixture.h"

namespace datatests {

class DictionaryFixture : public support::ProgramFixture {
protected:
    void open() {
        ASSERT_EQ(LogRelations.open(), framework::level::GoAhead);
        ASSERT_EQ(LogFileManager.use(), framework::level::GoAhead);
        ASSERT_EQ(BuyerFileManager.use(), framework::level::GoAhead);
    }
    void addBuyer(int id, const char* name) {
        BUYER.clear();
        BUYER.ID.set(id);
        BUYER.NAME.set(name);
        ASSERT_EQ(BuyerFileManager.insert(), framework::level::GoAhead) << id;
    }
    void addLog(const char* requisition, int buyer, runtime::DayNumber completed = 0, const char* vendor = "") {
        LOG.clear();
        LOG.REQUISITION.set(requisition);
        LOG.BUYER.set(buyer);
        LOG.DATE_COMPLETED.set(completed);
        LOG.VENDOR.set(vendor);
        ASSERT_EQ(LogFileManager.insert(), framework::level::GoAhead) << requisition;
    }
};

} // namespace datatests
