// Two small record files of the tests' own, to exercise the keyed-file layer on its own:
// PART (NAME, MAKER, MADE) with keys on NAME, on (MADE, NAME) and on MAKER, and MAKER (ID, TITLE)
// with a unique key on ID.
#pragma once

#include "runtime/Database.h"
#include "runtime/KeyedFile.h"
#include "runtime/RecordLayout.h"

#include <sqlite3.h>
#include <string>

namespace testfiles {

struct Part {
    runtime::FixedString<10> NAME;
    runtime::Decimal<3> MAKER;
    runtime::DateField MADE;
    std::span<std::byte> image() { return std::as_writable_bytes(std::span<Part, 1>(this, 1)); }
};

struct Maker {
    runtime::Decimal<3> ID;
    runtime::FixedString<12> TITLE;
    std::span<std::byte> image() { return std::as_writable_bytes(std::span<Maker, 1>(this, 1)); }
};

constexpr int PartKeyName = 0, PartKeyMade = 1, PartKeyMaker = 2;
constexpr int MakerKeyId = 0;

inline const runtime::RecordLayout& partLayout() {
    using runtime::describeField;
    static const runtime::RecordLayout layout{
        "PART",
        "PRT",
        sizeof(Part),
        {describeField<decltype(Part::NAME)>("NAME", offsetof(Part, NAME)),
         describeField<decltype(Part::MAKER)>("MAKER", offsetof(Part, MAKER)),
         describeField<decltype(Part::MADE)>("MADE", offsetof(Part, MADE))},
        {{"KeyNAME", "PRT:KeyNAME", {0}, false},
         {"KeyMade", "PRT:KeyMade", {2, 0}, false},
         {"KeyMAKER", "PRT:KeyMAKER", {1}, false}},
        {},
        -1,
    };
    return layout;
}

inline const runtime::RecordLayout& makerLayout() {
    using runtime::describeField;
    static const runtime::RecordLayout layout{
        "MAKER",
        "MAK",
        sizeof(Maker),
        {describeField<decltype(Maker::ID)>("ID", offsetof(Maker, ID)),
         describeField<decltype(Maker::TITLE)>("TITLE", offsetof(Maker, TITLE))},
        {{"KeyID", "MAK:KeyID", {0}, true}},
        {},
        -1,
    };
    return layout;
}

// A second connection of the test's own to a file, as another program would hold it.
class OtherConnection {
public:
    explicit OtherConnection(const std::string& path) { sqlite3_open(path.c_str(), &m_db); }
    ~OtherConnection() { sqlite3_close(m_db); }
    int exec(const std::string& sql) { return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr); }

private:
    sqlite3* m_db = nullptr;
};

} // namespace testfiles
