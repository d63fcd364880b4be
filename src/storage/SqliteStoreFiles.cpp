// SPDX-License-Identifier: GPL-3.0-or-later
// A record file's place in the folder: the journals found beside it, whether it can be written, the
// watch kept on it while it is open for writing, and the side files a refused open takes away again.
#include "storage/Database.h"
#include "storage/FileIdentity.h"
#include "storage/SqliteDriver.h"
#include "storage/SqliteStore.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/statvfs.h>
#include <unistd.h>

namespace runtime {

namespace {

// A file that cannot be written for want of permission or because its disk is mounted read-only; the
// rights are this process's own (its effective user), as the engine's opens have them.
ReadOnlyCause refusal(const std::string& path, int access) {
    if (::faccessat(AT_FDCWD, path.c_str(), access, AT_EACCESS) == 0) {
        return ReadOnlyCause::Writable;
    }
    if (errno == EROFS) {
        return ReadOnlyCause::Mount;
    }
    return errno == EACCES || errno == EPERM ? ReadOnlyCause::File : ReadOnlyCause::Writable;
}

} // namespace

ReadOnlyCause SqliteStore::writable() const {
    const std::string file = path();
    struct statvfs disk {};
    if (::statvfs(file.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY)) {
        return ReadOnlyCause::Mount;
    }
    if (const auto cause = refusal(file, W_OK); cause != ReadOnlyCause::Writable) {
        return cause;
    }
    const auto parent = std::filesystem::path(file).parent_path();
    const auto cause = refusal(parent.empty() ? std::string(".") : parent.string(), W_OK | X_OK);
    return cause == ReadOnlyCause::File ? ReadOnlyCause::Folder : cause;
}

// Journals that are not the file's own are moved aside before the engine could apply them. A file that
// cannot be written is read as it stands when it has no journal: the engine would otherwise make one
// beside it, or refuse to read it where it cannot.
void SqliteStore::prepareOpen() {
    auto moved = setAsideStrayJournals(path());
    m_setAside.insert(m_setAside.end(), moved.begin(), moved.end());
    m_readOnly = exists() ? writable() : ReadOnlyCause::Writable;
    m_immutable = m_readOnly != ReadOnlyCause::Writable && isMissing(path() + JournalSuffixes[0]);
}

void SqliteStore::watchOpened() {
    static_cast<SqliteDriver&>(Database::instance().driver()).connection().watch(m_layout.name, path());
}

std::vector<bool> SqliteStore::sideFilesPresent() const {
    std::vector<bool> present;
    for (const char* suffix : JournalSuffixes) {
        present.push_back(!isMissing(path() + suffix));
    }
    return present;
}

// Only what this open made goes, and only while nobody else has taken it up: a station that opened the
// file meanwhile holds a lock on the index.
void SqliteStore::removeSideFilesMade(const std::vector<bool>& present) {
    const std::string index = path() + JournalSuffixes[1];
    if (const auto identity = identityOf(index); identity && lockedByAnyone(*identity)) {
        return;
    }
    for (std::size_t i = 0; i < std::size(JournalSuffixes); ++i) {
        const std::string side = path() + JournalSuffixes[i];
        if (!present.at(i) && !isMissing(side)) {
            ::unlink(side.c_str());
        }
    }
}

} // namespace runtime
