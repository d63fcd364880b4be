// SPDX-License-Identifier: GPL-3.0-or-later
// Layouts of the two record files, read off the record structures themselves.
#include "data/Records.h"

#include "core/Threads.h"

#include <cstddef>

using runtime::describeField;

BuyerRecord BUYER;
LogRecord LOG;

namespace {
// Each thread has buffers of its own, so that one window never overwrites the record another edits.
runtime::ThreadLocal<BuyerRecord> g_buyerSlot(BUYER, BuyerRecord{});
runtime::ThreadLocal<LogRecord> g_logSlot(LOG, LogRecord{});
} // namespace

const runtime::RecordLayout& buyerLayout() {
    static const runtime::RecordLayout layout{
        "BUYER",
        "BUY",
        sizeof(BuyerRecord),
        {
            describeField<decltype(BuyerRecord::ID)>("ID", offsetof(BuyerRecord, ID)),
            describeField<decltype(BuyerRecord::NAME)>("NAME", offsetof(BuyerRecord, NAME)),
        },
        {
            {"KeyID", "BUY:KeyID", {0}, true},
        },
        {},
        -1,
    };
    return layout;
}

const runtime::RecordLayout& logLayout() {
    static const runtime::RecordLayout layout{
        "LOG",
        "LOG",
        sizeof(LogRecord),
        {
            describeField<decltype(LogRecord::REQUISITION)>("REQUISITION", offsetof(LogRecord, REQUISITION)),
            describeField<decltype(LogRecord::BUYER)>("BUYER", offsetof(LogRecord, BUYER)),
            describeField<decltype(LogRecord::DATE_IN)>("DATE_IN", offsetof(LogRecord, DATE_IN)),
            describeField<decltype(LogRecord::DATE_COMPLETED)>("DATE_COMPLETED", offsetof(LogRecord, DATE_COMPLETED)),
            describeField<decltype(LogRecord::VENDOR)>("VENDOR", offsetof(LogRecord, VENDOR)),
            describeField<decltype(LogRecord::PO_NUMBER)>("PO_NUMBER", offsetof(LogRecord, PO_NUMBER)),
            describeField<decltype(LogRecord::DUE_DATE)>("DUE_DATE", offsetof(LogRecord, DUE_DATE)),
            describeField<decltype(LogRecord::DAYS)>("DAYS", offsetof(LogRecord, DAYS)),
        },
        {
            {"KeyREQUISITION", "LOG:KeyREQUISITION", {0}, false},
            {"KeyCompleted", "LOG:KeyCompleted", {3, 0}, false},
            {"KeyBUYER", "LOG:KeyBUYER", {1}, false},
            {"KeyVENDOR", "LOG:KeyVENDOR", {4}, false},
            {"KeyPO_NUMBER", "LOG:KeyPO_NUMBER", {5}, false},
            {"KeyDUE_DATE", "LOG:KeyDUE_DATE", {6}, false},
        },
        {
            // What the log's statistics need, kept by the database for every writer.
            {"ENTRIES", "1"},
            {"COMPLETED", "CASE WHEN {}.\"DATE_COMPLETED\" <> '' THEN 1 ELSE 0 END"},
            {"DAYS", "CASE WHEN {}.\"DATE_COMPLETED\" <> '' THEN {}.\"DAYS\" ELSE 0 END"},
        },
        3, // by completion date, for the statistics of a range of completion dates
        // By month of completion ('' for entries not completed) and buyer, for the chart.
        "MONTH",
        {
            {"MONTH", "substr({}.\"DATE_COMPLETED\", 1, 7)", runtime::FieldKind::Date},
            {"BUYER", "{}.\"BUYER\"", runtime::FieldKind::Decimal},
        },
    };
    return layout;
}
