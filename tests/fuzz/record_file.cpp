// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged record files: the input is a log file (LOG.sqlite) as a disk, a copy or another program may
// leave it. It is opened as the file manager opens it, its keys rebuilt when the storage asks for it,
// read in record order and by a key, counted and summed, and changed: a record added, changed and
// deleted, a range purged. Whatever the file holds, the storage answers with a result and never
// crashes, hangs or reads outside what it owns.
#include "Expect.h"
#include "data/Records.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace errors = runtime::errors;
namespace mode = runtime::mode;

constexpr int kDateCompleted = 3; // LOG:DATE_COMPLETED
constexpr int kReads = 200;       // enough to walk a seed's records; a bigger file is read in part

// The storage keeps its files in the working folder: each input is tried in a folder of the target's own,
// and the folder libFuzzer was started in is the working folder again before libFuzzer goes on.
class InFolder {
public:
    InFolder() : m_back(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        static const std::string folder = [] {
            char name[] = "/tmp/tovask-fuzz-XXXXXX";
            expect(::mkdtemp(name) != nullptr, "a working folder");
            return std::string(name);
        }();
        expect(m_back >= 0 && ::chdir(folder.c_str()) == 0, "the working folder entered");
    }
    ~InFolder() {
        expect(::fchdir(m_back) == 0, "the first working folder again");
        ::close(m_back);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    int m_back;
};

void removeFiles() {
    std::error_code ec;
    for (const char* name : {"LOG.sqlite", "LOG.sqlite-wal", "LOG.sqlite-shm", "LOG.sqlite-journal"}) {
        std::filesystem::remove(name, ec);
    }
}

void readSome(runtime::KeyedFile& file, int key, bool forward) {
    if (file.setStart(key)) {
        return;
    }
    for (int i = 0; i < kReads && !(forward ? file.next() : file.previous()); ++i) {
    }
}

void change(runtime::KeyedFile& file) {
    LOG.clear();
    LOG.REQUISITION.set("FUZZ-1");
    LOG.VENDOR.set("Fuzz & Sons");
    LOG.DATE_COMPLETED.set(730'000);
    LOG.DAYS.set(3);
    if (file.add()) {
        return;
    }
    LOG.VENDOR.set("Fuzz Brothers");
    (void)file.put(); // a damaged file may refuse it; the answer is all that is asked for
    (void)file.get(LOG_KeyREQUISITION);
    (void)file.erase();
    std::int64_t removed = 0;
    (void)file.eraseRange(kDateCompleted, runtime::FieldValue(std::int64_t{729'000}),
                          runtime::FieldValue(std::int64_t{731'000}), removed);
    expect(removed >= 0, "a purge counts what it removed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const InFolder inFolder;
    removeFiles();
    {
        std::ofstream out("LOG.sqlite", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        runtime::KeyedFile file(logLayout(), LOG.image());
        runtime::StorageResult opened = file.open(mode::ReadWrite | mode::DenyNone);
        if (opened == errors::InvalidKeyFile) {
            opened = file.rebuildKeys();
        }
        if (!opened) {
            (void)file.records();
            (void)file.summary();
            (void)file.summary(kDateCompleted, runtime::FieldValue(std::int64_t{0}),
                               runtime::FieldValue(std::int64_t{800'000}));
            readSome(file, -1, true);
            readSome(file, LOG_KeyCompleted, false);
            LOG.clear();
            LOG.VENDOR.set("A");
            if (!file.set(LOG_KeyVENDOR)) {
                (void)file.next();
            }
            change(file);
        }
        // A file closed inside a transaction stays attached until the next open; none is left here.
        (void)runtime::Database::instance().rollback();
        (void)file.close();
    }
    removeFiles();
    return 0;
}
