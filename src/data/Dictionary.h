// SPDX-License-Identifier: GPL-3.0-or-later
// The data dictionary's services: one file manager and one relation manager per record file.
#pragma once

#include "data/Records.h"
#include "framework/FileManager.h"
#include "framework/RelationManager.h"

#include <cstdint>
#include <optional>

// LOG's file manager adds the one field rule of the data: a log entry's buyer code must name a buyer.
// A code the form has just looked up and found is not looked up again by the rule on the same thread
// while BUYER has not changed (here, or as heard from elsewhere): the form's OK looks its buyer up once.
class LogFile : public framework::FileManager {
public:
    framework::Level validateField(int field) override;
    void confirmBuyer(std::int64_t code);
    void forgetBuyer() { m_confirmed.reset(); }

private:
    struct Confirmed {
        std::int64_t code;
        std::uint64_t buyerChanges;
        int thread;
    };
    std::optional<Confirmed> m_confirmed;
};

extern framework::FileManager BuyerFileManager;
extern LogFile LogFileManager;
extern framework::RelationManager BuyerRelations;
extern framework::RelationManager LogRelations;

// The buyer whose code is in BUYER.ID, read into BUYER. When the buyers cannot be read (the file or
// the server is not there to read), the user has been told so: that is no answer about the code.
enum class BuyerLookup { Found, Missing, Failed };
BuyerLookup lookUpBuyer();

// Configures the four services; opens no file.
void InitDictionary();
// Releases them; afterwards no procedure can reach either file.
void ReleaseDictionary();
