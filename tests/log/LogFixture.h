// SPDX-License-Identifier: GPL-3.0-or-later
// The log tests' reading of the file back: the entries it holds, and a field of one of them as stored.
#pragma once

#include "data/Dictionary.h"
#include "support/ProcedureFixture.h"

#include <string>

namespace logtests {

class LogFixture : public support::ProcedureFixture {
protected:
    int entries() {
        LogFileManager.use();
        return static_cast<int>(LogFileManager.file().records());
    }
    // The field of the entry as stored, "(none)" when no entry has the requisition.
    std::string stored(const std::string& requisition, const char* column) {
        LOG.REQUISITION.set(requisition);
        if (LogFileManager.fetch(LOG_KeyREQUISITION)) {
            return "(none)";
        }
        const int field = logLayout().fieldIndex(column);
        const auto value = runtime::fieldValue(logLayout().fields[static_cast<std::size_t>(field)], LOG.image());
        return std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                          : std::to_string(std::get<std::int64_t>(value));
    }
    static std::string trimmed(std::string text) {
        text.erase(0, text.find_first_not_of(' '));
        return text;
    }
};

} // namespace logtests
