// SPDX-License-Identifier: GPL-3.0-or-later
// The record buffers of BUYER and LOG, their layouts and keys.
#pragma once

#include "core/Fields.h"
#include "storage/RecordLayout.h"

#include <span>

struct BuyerRecord {
    runtime::Decimal<3> ID;        // buyer code
    runtime::FixedString<25> NAME; // buyer's name

    void clear() { *this = BuyerRecord{}; }
    std::span<std::byte> image() { return std::as_writable_bytes(std::span<BuyerRecord, 1>(this, 1)); }
};

struct LogRecord {
    runtime::FixedString<15> REQUISITION; // requisition number (free text)
    runtime::Decimal<3> BUYER;            // code of the buyer handling it
    runtime::DateField DATE_IN;
    runtime::DateField DATE_COMPLETED;
    runtime::FixedString<30> VENDOR;
    runtime::FixedString<20> PO_NUMBER;
    runtime::DateField DUE_DATE;
    runtime::Decimal<7> DAYS; // days to complete

    void clear() { *this = LogRecord{}; }
    std::span<std::byte> image() { return std::as_writable_bytes(std::span<LogRecord, 1>(this, 1)); }
};

// Packed images; text has room for four bytes a character.
static_assert(sizeof(BuyerRecord) == 2 + 25 * 4);
static_assert(sizeof(LogRecord) == (15 + 30 + 20) * 4 + 2 + 4 * 3 + 4);

// Keys, numbered in their order of registration.
constexpr int BUYER_KeyID = 0;
constexpr int LOG_KeyREQUISITION = 0;
constexpr int LOG_KeyCompleted = 1;
constexpr int LOG_KeyBUYER = 2;
constexpr int LOG_KeyVENDOR = 3;
constexpr int LOG_KeyPO_NUMBER = 4;
constexpr int LOG_KeyDUE_DATE = 5;

// Field numbers, from 1 in field order.
constexpr int LOG_FieldBUYER = 2;

const runtime::RecordLayout& buyerLayout();
const runtime::RecordLayout& logLayout();

// The record buffers.
extern BuyerRecord BUYER;
extern LogRecord LOG;
