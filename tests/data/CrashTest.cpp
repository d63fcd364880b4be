// SPDX-License-Identifier: GPL-3.0-or-later
// Kills in the middle of writing: stations writing both files through the storage layer and the managers
// (tests/support/writer.cpp), a long-lived one and one started afresh for each cycle, are killed with
// SIGKILL at random moments, and every fifth cycle the power goes under a station working alone, its
// writes since the last sync of each file undone (support/PowerCut.h). After each end the files are
// opened as the program opens them and read whole; every commit a station was told of is checked
// against its ledger, which it keeps outside the files: each record carries a version one above the one
// its station read, so a lost commit shows as a version written twice, a record added twice or one
// changed that was never there, and the files hold what the ledgers say, nothing else. Each file is
// whole and the log's figures equal a full recount.
// TOVASK_CRASH_CYCLES sets how many cycles (`make crash-soak CYCLES=N`), TOVASK_CRASH_SEED the seed.
#include "support/Scripted.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What a station group's records hold, by file ("LOG", "BUYER") and key.
using Records = std::map<std::string, std::map<std::string, std::string>>;

struct Op {
    std::string file, verb, key, value;
};

struct Transaction {
    std::vector<Op> ops;
    enum End { Undecided, Committed, Failed } end = Undecided;
    long removed = 0; // records a purge said it removed
    int line = 0;
};

std::vector<std::string> split(const std::string& text, const std::string& by) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(by, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + by.size();
    }
}

// A ledger's transactions, in order; a line not yet ended is left for the next reading.
std::vector<Transaction> readLedger(const std::string& path) {
    std::ifstream in(path);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    std::vector<Transaction> transactions;
    int number = 0;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        ++number;
        if (line.rfind("try ", 0) == 0) {
            Transaction transaction;
            transaction.line = number;
            for (const auto& part : split(line.substr(4), " | ")) {
                const auto words = split(part, " ");
                transaction.ops.push_back({words.at(0), words.at(1), words.at(2), words.size() > 3 ? words[3] : ""});
            }
            transactions.push_back(std::move(transaction));
        } else if (line.rfind("ok ", 0) == 0 && !transactions.empty()) {
            transactions.back().end = Transaction::Committed;
            transactions.back().removed = std::stol(line.substr(3));
        } else if (line == "failed" && !transactions.empty()) {
            transactions.back().end = Transaction::Failed;
        }
    }
    return transactions;
}

long versionOf(const std::string& file, const std::string& value) {
    const std::string version = file == "LOG" ? split(value, ",").at(3) : split(value, "-").at(0);
    return std::atol(version.c_str() + 1);
}

// The transaction's changes applied over what the earlier commits left, each checked against it: an
// add finds no record and writes version 1, a change finds the version below the one it writes, a
// delete finds its record, a purge removes as many as it said. Gives what does not hold.
std::string apply(Records& records, const Transaction& transaction, bool decided) {
    std::string broken;
    const auto fault = [&](const Op& op, const std::string& what) {
        broken += "ledger line " + std::to_string(transaction.line) + ": " + op.file + " " + op.verb + " " + op.key +
                  " " + op.value + ": " + what + "; ";
    };
    for (const auto& op : transaction.ops) {
        auto& file = records[op.file];
        const auto found = file.find(op.key);
        if (op.verb == "add") {
            if (found != file.end()) {
                fault(op, "the station found no record where a commit left " + found->second);
            } else if (versionOf(op.file, op.value) != 1) {
                fault(op, "an added record of version other than 1");
            }
            file[op.key] = op.value;
        } else if (op.verb == "put") {
            if (found == file.end()) {
                fault(op, "changes a record that no commit left");
            } else if (versionOf(op.file, op.value) != versionOf(op.file, found->second) + 1) {
                fault(op, "the station read another version than the commits left: " + found->second);
            }
            file[op.key] = op.value;
        } else if (op.verb == "erase") {
            if (found == file.end()) {
                fault(op, "deletes a record that no commit left");
            }
            file.erase(op.key);
        } else if (op.verb == "purge") {
            const auto range = split(op.key, "..");
            long removed = 0;
            for (auto entry = file.begin(); entry != file.end();) {
                const std::string completed = split(entry->second, ",").at(1);
                if (!completed.empty() && completed >= range.at(0) && completed <= range.at(1)) {
                    entry = file.erase(entry);
                    ++removed;
                } else {
                    ++entry;
                }
            }
            if (decided && removed != transaction.removed) {
                fault(op, "said " + std::to_string(transaction.removed) + " purged where the commits left " +
                              std::to_string(removed));
            }
        }
    }
    return broken;
}

// Every commit of a ledger checked over what the group's earlier ones left; the last transaction, when
// the station ended before it was told how it went, is returned undecided.
struct Replay {
    Records records;
    std::optional<Transaction> undecided;
    int commits = 0;
    int purges = 0;
    std::string broken;
};

Replay replay(const Records& from, const std::vector<Transaction>& transactions) {
    Replay result{from, std::nullopt, 0, 0, {}};
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        const auto& transaction = transactions[i];
        if (transaction.end == Transaction::Committed) {
            result.broken += apply(result.records, transaction, true);
            ++result.commits;
            result.purges += transaction.ops.front().verb == "purge";
        } else if (transaction.end == Transaction::Undecided) {
            if (i + 1 != transactions.size()) {
                result.broken += "ledger line " + std::to_string(transaction.line) + ": a transaction never ended; ";
            }
            result.undecided = transaction;
        }
    }
    return result;
}

// The station group's records in the files, as the program reads them when it opens them.
struct Group {
    std::string prefix;
    int firstBuyer;
    Records records;

    bool owns(const std::string& file, const std::string& key) const {
        if (file == "LOG") {
            return key.rfind(prefix + "-", 0) == 0;
        }
        const int id = std::atoi(key.c_str());
        return id >= firstBuyer && id < firstBuyer + 10;
    }
    Records stored(const Records& all) const {
        Records mine{{"LOG", {}}, {"BUYER", {}}};
        for (const auto& [file, keys] : all) {
            for (const auto& [key, value] : keys) {
                if (owns(file, key)) {
                    mine[file][key] = value;
                }
            }
        }
        return mine;
    }
};

Records normalised(Records records) {
    records["LOG"];
    records["BUYER"];
    return records;
}

std::string describe(const Records& records) {
    std::string text;
    for (const auto& [file, keys] : records) {
        for (const auto& [key, value] : keys) {
            text += "  " + file + " " + key + " " + value + "\n";
        }
    }
    return text;
}

// Both files opened and read by a process of the program's own, as its start opens them.
std::optional<Records> readFiles(const std::string& folder) {
    // What it says on its error stream (a sanitizer's report) goes to the test's own.
    const std::string command = std::string(TOVASK_WRITER) + " '" + folder + "' check";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return std::nullopt;
    }
    Records records;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (line.rfind("= ", 0) != 0 || line.back() != '\n') {
            continue;
        }
        const auto words = split(line.substr(2, line.size() - 3), " ");
        if (words.size() == 3) {
            records[words[0]][words[1]] = words[2];
        }
    }
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return records;
}

// The group's ledger checked, and the files against it: what its commits left, and of the transaction
// the station ended in, all of it or none of it. Returns whether that transaction was in the files.
bool expectLedgerKept(Group& group, const std::string& ledger, const Records& files, int& commits, int& purges) {
    Replay replayed = replay(group.records, readLedger(ledger));
    commits += replayed.commits;
    purges += replayed.purges;
    EXPECT_EQ(replayed.broken, "") << "station " << group.prefix << ", " << ledger;
    const Records stored = group.stored(files);
    if (stored == normalised(replayed.records)) {
        group.records = stored;
        return false;
    }
    Records afterwards = replayed.records;
    if (replayed.undecided) {
        apply(afterwards, *replayed.undecided, false);
    }
    EXPECT_TRUE(replayed.undecided && stored == normalised(afterwards))
        << "station " << group.prefix << ", " << ledger << ": the files hold\n"
        << describe(stored) << "where its commits left\n"
        << describe(replayed.records);
    group.records = stored;
    return true;
}

// The test's own reading of a file, as any SQLite tool would read it, for one check.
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

private:
    sqlite3* m_db = nullptr;
};

// The files whole, the log's figures those of a recount, in one snapshot while a station goes on.
void expectWholeFiles(const std::string& place) {
    Reader log(place + "/LOG.sqlite");
    ASSERT_EQ(log.rows("BEGIN"), std::vector<std::string>{});
    EXPECT_EQ(log.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(log.rows("SELECT ENTRIES, COMPLETED, DAYS FROM LOG_SUMMARY"),
              log.rows("SELECT count(*), coalesce(sum(DATE_COMPLETED <> ''), 0), "
                       "coalesce(sum(CASE WHEN DATE_COMPLETED <> '' THEN DAYS ELSE 0 END), 0) FROM LOG"));
    const std::string kept = "SELECT DATE_COMPLETED, ENTRIES, COMPLETED, DAYS FROM LOG_SUMMARY_BY_DATE_COMPLETED "
                             "WHERE ENTRIES <> 0";
    const std::string recounted = "SELECT DATE_COMPLETED, count(*), sum(DATE_COMPLETED <> ''), "
                                  "sum(CASE WHEN DATE_COMPLETED <> '' THEN DAYS ELSE 0 END) FROM LOG "
                                  "GROUP BY DATE_COMPLETED";
    EXPECT_EQ(log.rows(kept + " EXCEPT " + recounted), std::vector<std::string>{}) << "figures by date";
    EXPECT_EQ(log.rows(recounted + " EXCEPT " + kept), std::vector<std::string>{}) << "figures by date";
    log.rows("COMMIT");
    if (std::filesystem::exists(place + "/BUYER.sqlite")) {
        Reader buyers(place + "/BUYER.sqlite");
        EXPECT_EQ(buyers.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
}

pid_t startWriter(const std::string& folder, const std::string& prefix, unsigned seed, const std::string& ledger,
                  std::int64_t cutAt = 0) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // a test that ends early leaves no station behind
        const std::string seedText = std::to_string(seed), cutText = std::to_string(cutAt);
        ::execl(TOVASK_WRITER, TOVASK_WRITER, folder.c_str(), prefix.c_str(), seedText.c_str(), ledger.c_str(),
                cutAt ? cutText.c_str() : static_cast<char*>(nullptr), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// Whether the station ended by SIGKILL, its own at a power cut or the test's: it never ends otherwise.
// One that has not ended within a minute is killed and counts as one that did not end so.
bool killedBySignal(pid_t child) {
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return false;
    }
    return ended == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool killStation(pid_t child) {
    ::kill(child, SIGKILL);
    return killedBySignal(child);
}

int commitsIn(const std::string& path) {
    std::ifstream in(path);
    int commits = 0;
    for (std::string line; std::getline(in, line);) {
        commits += line.rfind("ok ", 0) == 0;
    }
    return commits;
}

int environmentNumber(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : otherwise;
}

TEST(CrashTest, StationsKilledOrLosingPowerWhileWritingLoseNothingTheyWereToldWasCommitted) {
    const int cycles = environmentNumber("TOVASK_CRASH_CYCLES", 50);
    const auto seed = static_cast<unsigned>(environmentNumber("TOVASK_CRASH_SEED", std::random_device{}() % 1000000));
    SCOPED_TRACE("TOVASK_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    support::TempFolder folder;
    const std::string place = folder.path().string();
    ASSERT_EQ(std::system((std::string(TOVASK_PEER) + " '" + place + "'").c_str()), 0) << "the files are made";

    Group mine{"A", 100, {}}, theirs{"B", 500, {}};
    int otherRuns = 0;
    std::string otherLedger;
    pid_t other = 0;
    const auto startOther = [&] {
        otherLedger = place + "/B" + std::to_string(otherRuns) + ".ledger";
        other = startWriter(place, "B", seed + 1'000'000 + static_cast<unsigned>(otherRuns++), otherLedger);
    };
    int commits = 0, purges = 0, cycle = 0, powerCuts = 0, undecided = 0, buyerFilesMade = 0;
    const auto stopOther = [&] {
        ASSERT_TRUE(killStation(other)) << "the other station ended before it was killed";
        const auto files = readFiles(place);
        ASSERT_TRUE(files) << "the files open and read as the program opens them";
        undecided += expectLedgerKept(theirs, otherLedger, *files, commits, purges);
    };
    startOther();
    for (; cycle < cycles && !HasFailure(); ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const std::string ledger = place + "/A" + std::to_string(cycle) + ".ledger";
        const unsigned stationSeed = seed + 2 + static_cast<unsigned>(cycle);
        const bool powerCut = cycle % 5 == 4;
        if (powerCut) {
            // The power goes for the whole machine: the other station stops first, and the station
            // works alone. Every other such cut the buyer file is gone, and the station makes it anew.
            stopOther();
            if (cycle % 10 == 9) {
                for (const char* suffix : {"", "-wal", "-shm"}) {
                    std::filesystem::remove(place + "/BUYER.sqlite" + suffix);
                }
                mine.records["BUYER"].clear();
                theirs.records["BUYER"].clear();
                ++buyerFilesMade;
            }
            // Often in the first writes of the station (its opening, the buyer file made, a remake),
            // else after some hundred commits.
            const std::int64_t cutAt = random() % 2 ? 1 + random() % 300 : 300 + random() % 6000;
            const pid_t station = startWriter(place, "A", stationSeed, ledger, cutAt);
            ASSERT_TRUE(killedBySignal(station)) << "the station ends at its power cut";
            ++powerCuts;
        } else {
            const pid_t station = startWriter(place, "A", stationSeed, ledger);
            // The kill falls after a few commits, often none, now and then after some hundred, at any
            // point of what the station is doing.
            const int after = random() % 4 ? static_cast<int>(random() % 5) : static_cast<int>(random() % 400);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (commitsIn(ledger) < after && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            ASSERT_TRUE(killStation(station)) << "the station ended before it was killed";
        }
        const auto files = readFiles(place);
        ASSERT_TRUE(files) << "the files open and read as the program opens them";
        undecided += expectLedgerKept(mine, ledger, *files, commits, purges);
        if (powerCut) {
            EXPECT_EQ(theirs.stored(*files), normalised(theirs.records)) << "the other station's records stay";
            startOther();
        } else {
            // The other station's commits so far, checked one over the other while it goes on.
            EXPECT_EQ(replay(theirs.records, readLedger(otherLedger)).broken, "") << otherLedger;
        }
        expectWholeFiles(place);
    }
    stopOther();
    expectWholeFiles(place);
    EXPECT_GT(commits, 0);
    std::cout << "crash cycles: " << cycle << " (" << powerCuts << " of them power cuts), commits checked: " << commits
              << " (" << purges
              << " of them purges), ended between a commit and its answer with the commit kept: " << undecided
              << ", buyer files made anew: " << buyerFilesMade << std::endl;
}

} // namespace
