// SPDX-License-Identifier: GPL-3.0-or-later
// The proxy's threads: one accepts, one per link forwards both ways until either side closes.
#include "support/ServerProxy.h"

#include <arpa/inet.h>
#include <cstring>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace support {

namespace {

// Carries the program's database traffic from a loopback TCP port to the cluster's Unix socket.
// The constructor has the port before it starts accept(), so conninfo() can name it at once. For
// each client, accept() opens a connection to the cluster and hands both descriptors to a
// forward() thread, which closes them when the link ends. Tests steer the running threads through
// atomic flags, and the waits are cut into slices so that the destructor can stop and join them.
constexpr int kSlice = 50; // ms between two looks at whether the proxy is stopping

// The path of the cluster's socket: its host folder and its port, as libpq names it.
std::string socketOf(const std::string& server) {
    // "host=/tmp port=5433" gives "/tmp/.s.PGSQL.5433"; without a port, 5432 is used. A string
    // that does not parse leaves the host empty and ends in the exception below.
    std::string host, port = "5432";
    if (PQconninfoOption* options = PQconninfoParse(server.c_str(), nullptr)) {
        // The array ends with an entry whose keyword is null; options that were not given have a
        // null value.
        for (auto* option = options; option->keyword; ++option) {
            if (option->val && std::string_view(option->keyword) == "host") {
                host = option->val;
            } else if (option->val && std::string_view(option->keyword) == "port") {
                port = option->val;
            }
        }
        PQconninfoFree(options);
    }
    if (host.empty() || host.front() != '/') {
        throw std::runtime_error("the test server is not reached through a socket in a folder: " + server);
    }
    return host + "/.s.PGSQL." + port;
}

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

// send() may take only part of the data, so the rest is offered again until all is gone or an
// error comes.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and by default end
        // the whole test process.
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

ServerProxy::ServerProxy(const std::string& server) : m_socket(socketOf(server)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so the system picks a free one, and getsockname() reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the proxy cannot listen");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept(); });
}

ServerProxy::~ServerProxy() {
    m_stop = true;
    // The acceptor goes first, so no link is added while the links are joined. forward() never
    // takes the lock, so holding it here cannot deadlock.
    m_acceptor.join();
    const std::lock_guard lock(m_lock);
    for (auto& link : m_links) {
        link.join();
    }
    ::close(m_listener);
}

std::string ServerProxy::conninfo(const std::string& database) const {
    // Encryption is turned off so that forward() can find "COMMIT" in the plain bytes.
    return "host=127.0.0.1 port=" + std::to_string(m_port) + " user=tovask dbname=" + database +
           " sslmode=disable gssencmode=disable";
}

void ServerProxy::accept() {
    while (!m_stop) {
        pollfd listening{m_listener, POLLIN, 0};
        if (::poll(&listening, 1, kSlice) <= 0) {
            continue;
        }
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // While refusing, a client is accepted and closed at once; links already open carry on.
        const int server = m_refusing ? -1 : connectTo(m_socket);
        if (server < 0) {
            ::close(client);
            continue;
        }
        const std::lock_guard lock(m_lock);
        m_links.emplace_back([this, client, server] { forward(client, server); });
    }
}

void ServerProxy::forward(int client, int server) {
    char buffer[65536];
    const auto relay = [&](int from, int to) {
        const ssize_t read = ::recv(from, buffer, sizeof buffer, 0);
        return read > 0 && writeAll(to, buffer, static_cast<std::size_t>(read));
    };
    for (bool open = true; open && !m_stop;) {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(ends, 2, kSlice) <= 0) {
            continue;
        }
        if (ends[0].revents) {
            const ssize_t read = ::recv(client, buffer, sizeof buffer, 0);
            // Read once per message, so both tests below act on the same setting even if the test
            // changes it meanwhile.
            const Break when = m_break;
            const bool commit =
                read > 0 && when != Break::Never &&
                std::string_view(buffer, static_cast<std::size_t>(read)).find("COMMIT") != std::string_view::npos;
            if (commit && when == Break::AfterCommit) {
                // The server has it and answers; the answer goes nowhere.
                open = writeAll(server, buffer, static_cast<std::size_t>(read));
                // Waits until the server's answer is ready to read, but leaves it unread.
                pollfd answer{server, POLLIN, 0};
                while (open && !m_stop && ::poll(&answer, 1, kSlice) == 0) {
                }
            }
            if (commit) {
                // The break happens once: after a reconnect the next COMMIT passes, while broken()
                // stays true. For BeforeCommit, the message is dropped here without having been
                // sent.
                m_break = Break::Never;
                m_broken = true;
                break;
            }
            // A read of 0 means that the client has closed, which ends the link.
            open = read > 0 && writeAll(server, buffer, static_cast<std::size_t>(read));
        }
        if (open && ends[1].revents) {
            open = relay(server, client);
        }
    }
    ::close(client);
    ::close(server);
}

} // namespace support
