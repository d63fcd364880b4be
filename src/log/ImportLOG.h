// SPDX-License-Identifier: GPL-3.0-or-later
// Log entries and buyers from CSV files, read by the rules of their forms.
#pragma once

#include "framework/ListImport.h"

#include <cstdint>
#include <map>
#include <string>

// The log's import: the columns of the log list's export (and of the LOG file's fields), each entry's
// buyer looked up by its code, or by its name when the file gives only names, and its days to
// complete worked out from its dates as the form works them out.
class LogImport final : public framework::ListImport {
public:
    LogImport();

protected:
    std::string prepare() override;
    std::string checkRecord() override;

private:
    std::map<std::int64_t, std::string> m_buyers;     // name by code
    std::multimap<std::string, std::int64_t> m_named; // code by name
};

// The buyers' import: a code and a name, both required, as the buyer form takes them.
class BuyerImport final : public framework::ListImport {
public:
    BuyerImport();
};

// From the popup menus of the log browse and the buyer browse.
void ImportLOG();
void ImportBUYER();
