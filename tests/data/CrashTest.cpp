// Kills in the middle of writing: a station writing the log through the storage layer, beside a second
// station writing too, is killed with SIGKILL at random moments. After each kill the file is whole, its
// figures equal a full recount, and every change the station was told was committed is there.
// TOVASK_CRASH_CYCLES sets how many kills (`make crash-soak CYCLES=N`), TOVASK_CRASH_SEED the seed.
#include "support/Scripted.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct Entry {
    std::string vendor;
    std::string completed;
    std::int64_t days = 0;
    bool operator==(const Entry&) const = default;
};
using Entries = std::map<std::string, Entry>;
using Change = std::map<std::string, std::optional<Entry>>; // nothing: deleted

void applyChange(Entries& entries, const Change& change) {
    for (const auto& [requisition, entry] : change) {
        if (entry) {
            entries[requisition] = *entry;
        } else {
            entries.erase(requisition);
        }
    }
}

// A station's journal: what its commits left, and the change it was killed in before it could tell
// how its commit ended.
struct Journal {
    int commits = 0;
    std::optional<Change> undecided;
};

Journal readJournal(const std::string& path, Entries& committed) {
    std::ifstream in(path);
    std::stringstream whole;
    whole << in.rdbuf();
    Journal journal;
    std::string text = whole.str();
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::istringstream line(text.substr(start, end - start));
        std::string word;
        line >> word;
        if (word == "begin") {
            Change change;
            while (line >> word) {
                const auto equals = word.find('=');
                const std::string requisition = word.substr(0, equals), value = word.substr(equals + 1);
                if (value == "-") {
                    change[requisition] = std::nullopt;
                    continue;
                }
                const auto first = value.find(','), second = value.find(',', first + 1);
                change[requisition] = Entry{value.substr(0, first), value.substr(first + 1, second - first - 1),
                                            std::stoll(value.substr(second + 1))};
            }
            journal.undecided = std::move(change);
        } else if (word == "commit") {
            applyChange(committed, *journal.undecided);
            journal.undecided.reset();
            ++journal.commits;
        } else if (word == "rollback") {
            journal.undecided.reset();
        }
    }
    return journal;
}

int commitsIn(const std::string& path) {
    std::ifstream in(path);
    int commits = 0;
    for (std::string line; std::getline(in, line);) {
        commits += line == "commit";
    }
    return commits;
}

// The test's own reading of the file, beside the storage layer, as any SQLite tool would read it.
class Reader {
public:
    explicit Reader(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_busy_timeout(m_db, 10000);
    }
    ~Reader() { sqlite3_close(m_db); }

    // Each row of the query as its columns' text, joined by "|".
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            return {std::string("error: ") + sqlite3_errmsg(m_db)};
        }
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = sqlite3_column_text(statement, i);
                row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(row);
        }
        if (rc != SQLITE_DONE) {
            rows.push_back(std::string("error: ") + sqlite3_errmsg(m_db));
        }
        sqlite3_finalize(statement);
        return rows;
    }

    Entries entries(const std::string& prefix) {
        Entries entries;
        for (const auto& row :
             rows("SELECT REQUISITION, VENDOR, DATE_COMPLETED, DAYS FROM LOG WHERE REQUISITION LIKE '" + prefix +
                  "-%'")) {
            std::istringstream fields(row);
            std::string requisition, vendor, completed, days;
            std::getline(fields, requisition, '|');
            std::getline(fields, vendor, '|');
            std::getline(fields, completed, '|');
            std::getline(fields, days, '|');
            entries[requisition] = Entry{vendor, completed, std::stoll(days)};
        }
        return entries;
    }

private:
    sqlite3* m_db = nullptr;
};

// The file whole, its figures those of a recount, in one snapshot while the other station goes on.
void expectWholeFile(Reader& reader) {
    ASSERT_EQ(reader.rows("BEGIN"), std::vector<std::string>{});
    EXPECT_EQ(reader.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(reader.rows("SELECT ENTRIES, COMPLETED, DAYS FROM LOG_SUMMARY"),
              reader.rows("SELECT count(*), coalesce(sum(DATE_COMPLETED <> ''), 0), "
                          "coalesce(sum(CASE WHEN DATE_COMPLETED <> '' THEN DAYS ELSE 0 END), 0) FROM LOG"));
    const std::string kept = "SELECT DATE_COMPLETED, ENTRIES, COMPLETED, DAYS FROM LOG_SUMMARY_BY_DATE_COMPLETED "
                             "WHERE ENTRIES <> 0";
    const std::string recounted = "SELECT DATE_COMPLETED, count(*), sum(DATE_COMPLETED <> ''), "
                                  "sum(CASE WHEN DATE_COMPLETED <> '' THEN DAYS ELSE 0 END) FROM LOG "
                                  "GROUP BY DATE_COMPLETED";
    EXPECT_EQ(reader.rows(kept + " EXCEPT " + recounted), std::vector<std::string>{}) << "figures by date";
    EXPECT_EQ(reader.rows(recounted + " EXCEPT " + kept), std::vector<std::string>{}) << "figures by date";
    reader.rows("COMMIT");
}

// The station's entries after its end: what it was told was committed, and of the transaction it was
// killed in, all of it or none of it. Returns whether that transaction was in the file.
bool expectCommitted(Reader& reader, const std::string& prefix, Entries& committed, const Journal& journal) {
    const Entries stored = reader.entries(prefix);
    if (stored == committed) {
        return false;
    }
    Entries afterwards = committed;
    if (journal.undecided) {
        applyChange(afterwards, *journal.undecided);
    }
    EXPECT_TRUE(journal.undecided && stored == afterwards)
        << "the file holds " << stored.size() << " of the station's entries, its commits left " << committed.size();
    committed = stored;
    return true;
}

pid_t startWriter(const std::string& folder, const std::string& prefix, unsigned seed, const std::string& journal) {
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string seedText = std::to_string(seed);
        ::execl(TOVASK_WRITER, TOVASK_WRITER, folder.c_str(), prefix.c_str(), seedText.c_str(), journal.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// Kills the station, and says whether it was still running: it never ends by itself.
bool killStation(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int environmentNumber(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : otherwise;
}

TEST(CrashTest, AStationKilledWhileWritingLosesNothingItWasToldWasCommitted) {
    const int cycles = environmentNumber("TOVASK_CRASH_CYCLES", 100);
    const auto seed = static_cast<unsigned>(environmentNumber("TOVASK_CRASH_SEED", std::random_device{}() % 1000000));
    SCOPED_TRACE("TOVASK_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    support::TempFolder folder;
    const std::string place = folder.path().string();
    ASSERT_EQ(std::system((std::string(TOVASK_PEER) + " '" + place + "'").c_str()), 0) << "the files are made";
    Reader reader(place + "/LOG.sqlite");

    const std::string otherJournal = place + "/B.journal";
    const pid_t other = startWriter(place, "B", seed + 1, otherJournal);
    Entries mine, theirs;
    int cycle = 0, commits = 0, undecided = 0, undecidedInFile = 0;
    for (; cycle < cycles && !HasFailure(); ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const std::string journalPath = place + "/A" + std::to_string(cycle) + ".journal";
        const pid_t station = startWriter(place, "A", seed + 2 + static_cast<unsigned>(cycle), journalPath);
        // The kill falls after a few commits, often none, at any point of what the station is doing.
        const int after = static_cast<int>(random() % 5);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (commitsIn(journalPath) < after && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ASSERT_TRUE(killStation(station)) << "the station ended before it was killed";
        const Journal journal = readJournal(journalPath, mine);
        commits += journal.commits;
        undecided += journal.undecided.has_value();
        expectWholeFile(reader);
        undecidedInFile += expectCommitted(reader, "A", mine, journal);
    }
    ASSERT_TRUE(killStation(other)) << "the other station ended before it was killed";
    const Journal journal = readJournal(otherJournal, theirs);
    expectWholeFile(reader);
    expectCommitted(reader, "B", theirs, journal);
    EXPECT_GT(commits, 0);
    EXPECT_GT(journal.commits, 0) << "the other station wrote meanwhile";
    std::cout << "crash cycles: " << cycle << ", commits checked: " << commits + journal.commits
              << ", killed between the change and the end of its commit: " << undecided << " (" << undecidedInFile
              << " of them committed)" << std::endl;
}

} // namespace
