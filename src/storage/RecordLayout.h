// SPDX-License-Identifier: GPL-3.0-or-later
// What a record file looks like: its fields with their offsets in the record image, and its keys.
#pragma once

#include "core/Fields.h"
#include "core/Picture.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace runtime {

enum class FieldKind { Text, Decimal, Date };

struct FieldSpec {
    std::string name; // the column name, the field's name without its prefix ("DATE_IN")
    FieldKind kind = FieldKind::Text;
    std::size_t offset = 0;
    std::size_t width = 0;      // bytes in the record image
    std::size_t characters = 0; // text only: how many characters it holds
    int digits = 0;             // decimals only
};

struct KeySpec {
    std::string name;        // the index name ("KeyDUE_DATE")
    std::string description; // shown by messages ("LOG:KeyDUE_DATE")
    std::vector<int> fields; // field indices, 0-based, in key order
    bool unique = false;
};

// A figure over the whole file that the database keeps up to date itself, by triggers, so that every
// writer keeps it true: the sum of an expression over all records ("{}" stands for the record).
struct SummarySpec {
    std::string name;       // its column in the file's summary table
    std::string expression; // e.g. "CASE WHEN {}.DATE_COMPLETED <> '' THEN {}.DAYS ELSE 0 END"
};

// A key of the summaries' groups: a value worked out of a record ("substr({}.\"DATE_COMPLETED\", 1, 7)"),
// kept in a column of that name, of a field's kind (a date's text, a number).
struct SummaryKeySpec {
    std::string name;
    std::string expression;
    FieldKind kind = FieldKind::Text;
};

struct RecordLayout {
    std::string name;   // the file's name, its table and its file ("LOG")
    std::string prefix; // the field prefix ("LOG")
    std::size_t size = 0;
    std::vector<FieldSpec> fields;
    std::vector<KeySpec> keys;
    std::vector<SummarySpec> summaries; // kept in the table <name>_SUMMARY
    // A field by whose every value the summaries are kept too (in <name>_SUMMARY_BY_<field>), so that
    // the figures of a range of it cost the number of its values, not of the records; -1 none.
    int summaryField = -1;
    // Groups by which the summaries are kept too, a row for each set of the keys' values (in
    // <name>_SUMMARY_BY_<summaryGroup>), so that the figures by month and buyer cost the number of
    // groups; no keys, none.
    std::string summaryGroup{};
    std::vector<SummaryKeySpec> summaryKeys{};

    int fieldIndex(std::string_view name) const; // -1 when there is none
    std::string fieldLabel(int index) const;     // "LOG:BUYER"
};

template <class T> struct FieldTraits;
template <std::size_t N> struct FieldTraits<FixedString<N>> {
    static constexpr FieldKind kind = FieldKind::Text;
    static constexpr std::size_t characters = N;
    static constexpr int digits = 0;
};
template <int D> struct FieldTraits<Decimal<D>> {
    static constexpr FieldKind kind = FieldKind::Decimal;
    static constexpr std::size_t characters = 0;
    static constexpr int digits = D;
};
template <> struct FieldTraits<DateField> {
    static constexpr FieldKind kind = FieldKind::Date;
    static constexpr std::size_t characters = 0;
    static constexpr int digits = 0;
};

template <class T> FieldSpec describeField(std::string name, std::size_t offset) {
    return FieldSpec{std::move(name), FieldTraits<T>::kind,       offset,
                     sizeof(T),       FieldTraits<T>::characters, FieldTraits<T>::digits};
}

// Reading and writing one field of a record image as a FieldValue (dates as day numbers).
FieldValue fieldValue(const FieldSpec& field, std::span<const std::byte> record);
bool setFieldValue(const FieldSpec& field, std::span<std::byte> record, const FieldValue& value);
// Every field empty or zero.
void clearRecord(const RecordLayout& layout, std::span<std::byte> record);
// One field of a record image as a cleared record holds it: blank, zero or no date.
void clearField(const FieldSpec& field, std::span<std::byte> bytes);

} // namespace runtime
