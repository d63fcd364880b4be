// SPDX-License-Identifier: GPL-3.0-or-later
// A TCP proxy between the program and the suite's cluster, which listens on a socket in a folder: each
// connection made to its port on the loopback address is forwarded to the cluster byte for byte, on a
// thread of its own. Told to, it breaks the link at the next message of the program's that holds
// "COMMIT", before the server has it or once the server has answered it (the answer never reaching
// the program), and it can refuse every new connection for a while, as a server out of reach does.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace support {

class ServerProxy {
public:
    // server: the connection string of the cluster (its host is the folder of its socket).
    explicit ServerProxy(const std::string& server);
    ~ServerProxy();
    ServerProxy(const ServerProxy&) = delete;
    ServerProxy& operator=(const ServerProxy&) = delete;

    enum class Break { Never, BeforeCommit, AfterCommit };
    void breakAt(Break when) { m_break = when; }
    bool broken() const { return m_broken; } // the link was broken as told
    void refuse(bool refusing) { m_refusing = refusing; }

    // The connection string of a database of the cluster through the proxy.
    std::string conninfo(const std::string& database) const;

private:
    void accept();
    void forward(int client, int server);

    std::string m_socket; // the cluster's socket
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<Break> m_break{Break::Never};
    std::atomic<bool> m_broken{false};
    std::atomic<bool> m_refusing{false};
    std::thread m_acceptor;
    std::mutex m_lock; // over the links
    std::vector<std::thread> m_links;
};

} // namespace support
