// SPDX-License-Identifier: GPL-3.0-or-later
// Opening, inserting and changing records with their error handling.
#include "framework/FileManager.h"

#include "core/Threads.h"
#include "framework/Level.h"
#include "gui/Progress.h"
#include "storage/Database.h"

namespace framework {
namespace msg {
constexpr int InvalidKey = 18;
constexpr int KeyNotBuilt = 29;
constexpr int CreationError = 5;
constexpr int AccessError = 9;
constexpr int DuplicateKey = 10;
constexpr int InsertError = 16;
constexpr int ChangedByOther = 30;
constexpr int ChangedByOtherDitto = 14;
constexpr int UpdateError = 28;
constexpr int RetrievalError = 31;
constexpr int FileGone = 60;
constexpr int FileGoneReading = 61;
constexpr int JournalSetAside = 62;
constexpr int OpenedReadOnly = 63;
constexpr int ReadOnlyRefused = 64;
constexpr int DamagedFile = 65;
constexpr int DamagedUnopened = 66;
} // namespace msg

namespace errors = runtime::errors;

FileManager::~FileManager() = default;

void FileManager::init(Config config) {
    m_config = config;
    m_file = std::make_unique<runtime::KeyedFile>(*m_config.layout, m_config.buffer);
    m_file->setDamageHandler([this] { damageFound(); });
    m_keys.clear();
    m_users = 0;
}

void FileManager::release() {
    if (m_file && m_file->isOpen()) {
        closeFile();
    }
    m_file.reset();
    m_keys.clear();
    m_users = 0;
}

const std::string& FileManager::name() const {
    return m_config.layout->name;
}

void FileManager::registerKey(int key) {
    m_keys.push_back(key);
}

Level FileManager::openFile() {
    auto& file = *m_file;
    auto& errors = *m_config.errors;
    for (int attempt = 1;; ++attempt) {
        errors.setFile(name());
        runtime::StorageResult result = file.open(m_config.openMode);
        if (result == errors::AccessDenied) {
            // The option is the storage's own: it takes any value and gives no error.
            (void)file.send("Recover=" + std::to_string(m_config.lockRecovery));
            result = file.open(m_config.openMode);
        }
        if (!result || result == errors::FileAlreadyOpen) {
            tellOpened();
            buildFindIndex();
            return level::GoAhead;
        }
        if (result == errors::FileNotFound && m_config.createWhenMissing && attempt < 2) {
            // Another copy of the program may have made the file meanwhile: then that one is opened.
            if (file.create() && !file.exists()) {
                return errors.raise(msg::CreationError);
            }
            continue;
        }
        if (result == errors::InvalidKeyFile) {
            // A damaged file stays as it is, keys and all: it is open read-only.
            if (file.writable() == errors::FileDamaged) {
                tellOpened(); // the journals set aside and the read-only cause of this open, if any
                tellDamaged();
                return level::GoAhead;
            }
            if (readOnly()) {
                tellOpened(); // read as it is: its keys cannot be made again where it lies
                return level::GoAhead;
            }
            errors.raise(msg::InvalidKey);
            // Making a large file again takes a while: the user sees how far it has come.
            constexpr std::int64_t kProgressAfter = 5000;
            // It runs to its end once begun: its dialog has no Cancel.
            runtime::Progress progress("Rebuilding Keys", "Making " + file.path() + " again", kProgressAfter, false);
            auto& db = runtime::Database::instance();
            db.setProgress([&](std::int64_t done, int percent) { (void)progress.step(done, percent); });
            const runtime::StorageResult rebuilt = file.rebuildKeys();
            db.setProgress({});
            if (rebuilt) {
                return errors.raise(msg::KeyNotBuilt);
            }
            tellOpened();
            return level::GoAhead;
        }
        if (runtime::Database::instance().lastError().damaged) {
            return errors.raise(msg::DamagedUnopened);
        }
        return errors.raise(msg::AccessError);
    }
}

// A file made before lists could find a text in it gets its find index at its first open for writing,
// the user shown how far it has come. A build that fails leaves the file as it was: its lists find by
// reading their rows in turn, and the next open tries again.
void FileManager::buildFindIndex() {
    auto& file = *m_file;
    if (!file.findIndexMissing()) {
        return;
    }
    constexpr std::int64_t kProgressAfter = 5000;
    runtime::Progress progress("Building the Find Index", "Indexing the text of " + file.path(), kProgressAfter, false);
    auto& db = runtime::Database::instance();
    db.setProgress([&](std::int64_t done, int percent) { (void)progress.step(done, percent); });
    (void)file.buildFindIndex();
    db.setProgress({});
}

// Journals moved aside and a file that can only be read are told once, as the file opens.
void FileManager::tellOpened() {
    auto& errors = *m_config.errors;
    if (const auto moved = m_file->takeSetAside(); !moved.empty()) {
        std::string list;
        for (const auto& [from, to] : moved) {
            list += (list.empty() ? "" : ", ") + from + " (kept as " + to + ")";
        }
        errors.setFile(m_file->path());
        errors.raise(msg::JournalSetAside, list);
    }
    const char* why = nullptr;
    switch (m_file->readOnly()) {
    case runtime::ReadOnlyCause::Writable:
        break;
    case runtime::ReadOnlyCause::Mount:
        why = "the disk it is on is mounted read-only";
        break;
    case runtime::ReadOnlyCause::File:
        why = "the file may not be written";
        break;
    case runtime::ReadOnlyCause::Folder:
        why = "the folder it is in may not be written";
        break;
    case runtime::ReadOnlyCause::Login:
        why = "your login on the server may read it but not change it";
        break;
    }
    if (why) {
        errors.setFile(m_file->path());
        errors.raise(msg::OpenedReadOnly, why);
    }
    errors.setFile(name());
}

Level FileManager::refuseWrite(int errorMode) {
    auto& errors = *m_config.errors;
    errors.setFile(m_file->path());
    const Level result =
        errorMode == 0 ? errors.raiseQuietly(msg::ReadOnlyRefused) : errors.raise(msg::ReadOnlyRefused);
    errors.setFile(name());
    return result == level::GoAhead ? level::Notice : result;
}

Level FileManager::tellGone(int errorMode, bool reading) {
    auto& errors = *m_config.errors;
    const auto& error = runtime::Database::instance().lastError();
    errors.setFile(error.code == errors::FileReplaced && !error.systemText.empty() ? error.systemText : m_file->path());
    const int number = reading ? msg::FileGoneReading : msg::FileGone;
    const Level result = errorMode == 0 ? errors.raiseQuietly(number) : errors.raise(number);
    errors.setFile(name());
    return result == level::GoAhead ? level::Notice : result;
}

Level FileManager::open() {
    if (!configured()) {
        return level::Fatal;
    }
    ++m_users;
    return use();
}

Level FileManager::markOpen() {
    if (!configured()) {
        return level::Fatal;
    }
    ++m_users;
    return m_config.lazyOpen ? level::GoAhead : use();
}

Level FileManager::use() {
    if (!configured()) {
        return level::Fatal;
    }
    return reallyOpen() ? level::GoAhead : openFile();
}

Level FileManager::close() {
    if (!configured() || m_users == 0) {
        return level::GoAhead;
    }
    if (--m_users == 0 && reallyOpen()) {
        return closeFile();
    }
    return level::GoAhead;
}

// A close happens as a window goes or the program ends, where no message box may ask anything: the
// error is logged, and the file is closed all the same.
Level FileManager::closeFile() {
    auto& errors = *m_config.errors;
    errors.setFile(name());
    if (m_file->close()) {
        errors.log("closing the file");
        return level::Notice;
    }
    return level::GoAhead;
}

runtime::StorageResult FileManager::fetch(int key) {
    if (use() != level::GoAhead) {
        return errors::FileNotOpen;
    }
    m_config.errors->setFile(name());
    return m_file->get(key);
}

Level FileManager::validateField(int) {
    return level::GoAhead;
}

Level FileManager::validateRecord() {
    for (int field = 1; field <= static_cast<int>(layout().fields.size()); ++field) {
        if (const Level result = validateField(field); result != level::GoAhead) {
            return result;
        }
    }
    return level::GoAhead;
}

int FileManager::firstDuplicatedKey() {
    auto& stored = *m_file;
    for (int key : m_keys) {
        const auto& registered = layout().keys.at(static_cast<std::size_t>(key));
        if (registered.unique && stored.isDuplicate(key)) {
            return key;
        }
    }
    return -1;
}

Level FileManager::insert(int errorMode) {
    if (use() != level::GoAhead) {
        return level::Fatal;
    }
    if (readOnly()) {
        return refuseWrite(errorMode);
    }
    if (validateRecord() != level::GoAhead) {
        return level::Notice;
    }
    if (const Level refused = writable(errorMode); refused != level::GoAhead) {
        return refused;
    }
    auto& errors = *m_config.errors;
    errors.setFile(name());
    const runtime::StorageResult result = m_file->add();
    if (!result) {
        return level::GoAhead;
    }
    if (result == errors::FileReplaced) {
        return tellGone(errorMode);
    }
    if (result == errors::FileDamaged) {
        return tellDamaged(errorMode);
    }
    if (result == errors::DuplicateKey) {
        if (errorMode == 0) {
            errors.raiseQuietly(msg::DuplicateKey);
        } else if (const int key = firstDuplicatedKey(); key >= 0) {
            errors.raise(msg::DuplicateKey, layout().keys.at(static_cast<std::size_t>(key)).description);
        }
        return level::Notice;
    }
    if (errorMode == 0) {
        errors.raiseQuietly(msg::InsertError);
        return level::Notice;
    }
    return errors.raise(msg::InsertError);
}

Level FileManager::update(int errorMode) {
    if (use() != level::GoAhead) {
        return level::Fatal;
    }
    if (readOnly()) {
        return refuseWrite(errorMode);
    }
    if (validateRecord() != level::GoAhead) {
        return level::Notice;
    }
    if (const Level refused = writable(errorMode); refused != level::GoAhead) {
        return refused;
    }
    return reportChange(change(), errorMode);
}

runtime::StorageResult FileManager::change() {
    m_config.errors->setFile(name());
    return m_file->put();
}

Level FileManager::reportChange(runtime::StorageResult result, int errorMode) {
    auto& errors = *m_config.errors;
    errors.setFile(name());
    if (!result) {
        return level::GoAhead;
    }
    const auto tell = [&](int number) {
        if (errorMode == 0) {
            errors.raiseQuietly(number);
            return level::Notice;
        }
        return errors.raise(number);
    };
    if (result == errors::FileDamaged) {
        return tellDamaged(errorMode);
    }
    if (result == errors::RecordChanged) {
        tell(errorMode == 2 ? msg::ChangedByOtherDitto : msg::ChangedByOther);
        // What the user sees now is the other station's version, watched again for the next change.
        const runtime::StorageError error = runtime::Database::instance().lastError();
        // A read that fails leaves the user's version in the form; the message already told why.
        m_file->watch();
        (void)m_file->getAt(m_file->position());
        runtime::Database::instance().setError(error);
        return level::Notice;
    }
    if (result == errors::FileReplaced) {
        return tellGone(errorMode);
    }
    if (result == errors::RecordNotAvailable) {
        // The record is gone (another station deleted it): there is nothing left to change.
        tell(msg::RetrievalError);
        return level::Notice;
    }
    return tell(msg::UpdateError);
}

Level FileManager::writable(int errorMode) {
    if (use() != level::GoAhead) {
        return level::Fatal;
    }
    const runtime::StorageResult result = m_file->writable();
    if (result == errors::FileDamaged) {
        return tellDamaged(errorMode);
    }
    // Closed while its check ran: nothing is written, and whoever closed it has gone on.
    return result ? level::Notice : level::GoAhead;
}

Level FileManager::tellDamaged(int errorMode) {
    auto& errors = *m_config.errors;
    errors.setFile(name());
    const std::string finding = m_file ? m_file->damage() : std::string();
    if (errorMode == 0) {
        errors.raiseQuietly(msg::DamagedFile);
        return level::Notice;
    }
    m_damageTold = true;
    errors.raise(msg::DamagedFile, finding);
    return level::Notice;
}

// Found on the program's thread, maybe outside every cooperative thread and beside whatever the user
// is doing: told on a thread of its own, unless a refused write has told it first.
void FileManager::damageFound() {
    m_damageTold = false;
    runtime::Scheduler::instance().start([this] {
        if (!m_damageTold && m_file && m_file->damaged()) {
            tellDamaged();
        }
    });
}

} // namespace framework
