// SPDX-License-Identifier: GPL-3.0-or-later
// A file's summary described once for every engine: which figures it keeps, each the sum of an
// expression over a record's columns, in which tables (the file's one row, and a row for each value of
// the summary field), kept by which triggers. Each driver turns this description into its own tables,
// triggers and purge, so that a figure added to a layout reaches both engines with no other edit.
#pragma once

#include "storage/RecordLayout.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace runtime {

class Driver;

class Summary {
public:
    // Its SQL names written as the layout spells them, quoted (the embedded files'), or as the driver
    // writes them.
    explicit Summary(const RecordLayout& layout) : m_layout(layout) {}
    Summary(const RecordLayout& layout, const Driver& driver) : m_layout(layout), m_driver(&driver) {}

    bool empty() const { return m_layout.summaries.empty(); }
    std::size_t size() const { return m_layout.summaries.size(); }

    // The names of its tables and triggers as the layout spells them; name() writes them for SQL.
    std::string table() const;        // <name>_SUMMARY, the file's one row of figures
    std::string byTable() const;      // <name>_SUMMARY_BY_<field>; empty without a summary field
    const FieldSpec* byField() const; // the summary field, or null
    std::string byColumn() const;     // its column, quoted; empty without one
    // The trigger that keeps the figures on an event ("INSERT", "DELETE", "UPDATE", "TRUNCATE").
    std::string trigger(std::string_view event) const; // <name>_SUMMARY_<event>

    // The groups' table and its keys: <name>_SUMMARY_BY_<group>, empty without keys.
    std::string groupTable() const;
    std::size_t keys() const { return m_layout.summaryKeys.size(); }
    const SummaryKeySpec& key(std::size_t key) const { return m_layout.summaryKeys.at(key); }
    std::string keyName(std::size_t key) const; // its column, quoted
    std::string keyOver(std::size_t key, const std::string& row) const;
    // The field whose own value the key is ({}."BUYER"), or -1 when it is worked out of one (a month).
    int keyField(std::size_t key) const;
    // Whether the key is worked out of that field alone (a month of a date).
    bool keyOf(std::size_t key, int field) const;
    // Text made for each key in turn, joined by the separator.
    std::string eachKey(const std::function<std::string(std::size_t key)>& part,
                        std::string_view separator = ", ") const;

    std::string name(std::size_t figure) const; // the figure's column, quoted
    // The figure's expression over the record that row names ("NEW", "OLD", a table or an alias), the
    // columns it names written as the driver writes them.
    std::string over(std::size_t figure, const std::string& row) const;
    // A name of the layout's as SQL writes it ("LOG_SUMMARY": quoted, or as the driver writes it).
    std::string name(std::string_view layoutName) const;

    // Text made for each figure in turn, joined by the separator.
    std::string each(const std::function<std::string(std::size_t figure)>& part,
                     std::string_view separator = ", ") const;
    // Each figure summed over the records that row names: "coalesce(sum(...), 0), ...".
    std::string sums(const std::string& row) const;
    // Each figure's column with its type: "DAYS INTEGER NOT NULL DEFAULT 0, ...".
    std::string columns(const std::string& type) const;

private:
    std::string written(const std::string& expression, const std::string& row) const;

    const RecordLayout& m_layout;
    const Driver* m_driver = nullptr;
};

} // namespace runtime
