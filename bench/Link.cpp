// SPDX-License-Identifier: GPL-3.0-or-later
// The relay's process, asked a line at a time.
#include "Link.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace bench {

// Starts a child process with its standard input and output on two pipes and talks to it in lines.
// The constructor blocks until the child's first line, or the end of its output, settles whether
// m_address or m_why is filled. After that each trips() sends a newline and takes one line back,
// while line() keeps surplus bytes in m_read between calls. The command needs at least one
// element, the program's path.
Link::Link(const std::vector<std::string>& command) {
    int in[2], out[2];
    // The child is left with just the ends copied to 0 and 1; an inherited in[1] would keep its
    // own input from ever ending.
    if (pipe2(in, O_CLOEXEC) != 0) {
        m_why = "no pipe for its relay";
        return;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        m_why = "no pipe for its relay";
        return;
    }
    std::vector<char*> args;
    for (const auto& arg : command) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&m_relay, args[0], &actions, nullptr, args.data(), environ) != 0) {
        m_relay = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // With out[1] still open here, a read after the child's end would wait instead of returning 0.
    close(in[0]), close(out[1]);
    m_ask = in[1], m_answer = out[0];
    if (m_relay < 0) {
        m_why = "its relay did not start (" + command.front() + ")";
        return;
    }
    const std::string said = line();
    if (said.starts_with("host=")) {
        m_address = said;
    } else if (said.starts_with("no link: ")) {
        m_why = said.substr(9);
    } else {
        m_why = "its relay said nothing (" + command.front() + ")";
    }
}

Link::~Link() {
    if (m_ask >= 0) {
        close(m_ask); // the relay ends with its input, and takes down what it made
    }
    if (m_relay > 0) {
        // One that does not is ended, given a few seconds first to take its link down.
        bool ended = false;
        // 50 polls of 100 ms make 5 s; waitpid gives 0 only while the child runs, so an error ends
        // the wait too.
        for (int waited = 0; waited < 50 && !ended; ++waited) {
            ended = waitpid(m_relay, nullptr, WNOHANG) != 0;
            if (!ended) {
                usleep(100'000);
            }
        }
        if (!ended) {
            kill(m_relay, SIGTERM);
            waitpid(m_relay, nullptr, 0);
        }
    }
    if (m_answer >= 0) {
        close(m_answer);
    }
}

std::string Link::line() {
    for (;;) {
        if (const auto end = m_read.find('\n'); end != std::string::npos) {
            std::string taken = m_read.substr(0, end);
            m_read.erase(0, end + 1);
            return taken;
        }
        char buffer[256];
        const ssize_t got = read(m_answer, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Text without its newline is handed over as a last line, and the call after that
            // returns an empty one.
            return std::exchange(m_read, {});
        }
        m_read.append(buffer, static_cast<std::size_t>(got));
    }
}

std::int64_t Link::trips() {
    if (!up() || write(m_ask, "\n", 1) != 1) {
        return -1;
    }
    const std::string said = line();
    // Only digits pass, so a minus sign or a message gives -1.
    if (said.empty() || said.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoll(said);
}

} // namespace bench
