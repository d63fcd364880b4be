// SPDX-License-Identifier: GPL-3.0-or-later
// A link between the benchmark and its server that the benchmark does not make itself: a relay of
// scripts/slow-link --count or scripts/lossy-link, which tells where it listens and counts the round
// trips it carries, from outside the program.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

class Link {
public:
    // The script and its arguments; the link is up once it has said where it listens.
    explicit Link(const std::vector<std::string>& command);
    ~Link(); // the relay ended and waited for, whatever it made gone with it
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool up() const { return !m_address.empty(); }
    // "host=ADDRESS port=N", for a connection file.
    const std::string& address() const { return m_address; }
    // When it is not up: what the script said, or why it said nothing.
    const std::string& why() const { return m_why; }
    // The round trips the relay has carried so far; -1 when it did not answer.
    std::int64_t trips();

private:
    std::string line();

    pid_t m_relay = -1;
    int m_ask = -1;     // the relay's input
    int m_answer = -1;  // and its output
    std::string m_read; // what the relay has written and no line has taken yet
    std::string m_address, m_why;
};

} // namespace bench
