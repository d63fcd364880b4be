// SPDX-License-Identifier: GPL-3.0-or-later
// Opening passes over related files, framed changes and the delete with its questions.
#include "framework/RelationManager.h"

#include "core/Busy.h"
#include "framework/Level.h"
#include "storage/Database.h"

#include <algorithm>

namespace framework {
namespace msg {
constexpr int ConfirmDelete = 37;
constexpr int NotDeleted = 27;
constexpr int DeleteError = 8;
constexpr int TransactionCancelled = 19;
} // namespace msg

namespace {
int g_pass = 0; // each top-level open or close is a new pass; a manager takes part once per pass
}

void RelationManager::init(FileManager& file, bool transactionFraming) {
    m_file = &file;
    m_framing = transactionFraming;
    m_relations.clear();
    m_lastPass = 0;
}

void RelationManager::release() {
    if (m_file) {
        m_file->release();
    }
    m_file = nullptr;
    m_relations.clear();
}

void RelationManager::addRelation(RelationManager& other, int key, std::vector<std::pair<int, int>> links,
                                  Rule onUpdate, Rule onDelete) {
    m_relations.push_back(Relation{&other, key, std::move(links), onUpdate, onDelete});
}

void RelationManager::openPass(int pass, bool topLevel, Level& result) {
    if (m_lastPass == pass || !configured()) {
        return;
    }
    m_lastPass = pass;
    const Level opened = topLevel ? m_file->open() : m_file->markOpen();
    if (opened != level::GoAhead && result == level::GoAhead) {
        result = opened;
    }
    for (auto& relation : m_relations) {
        relation.other->openPass(pass, false, result);
    }
}

// Every file is closed, whatever another's close gave.
void RelationManager::closePass(int pass, Level& result) {
    if (m_lastPass == pass || !configured()) {
        return;
    }
    m_lastPass = pass;
    if (const Level closed = m_file->close(); closed != level::GoAhead && result == level::GoAhead) {
        result = closed;
    }
    for (auto& relation : m_relations) {
        relation.other->closePass(pass, result);
    }
}

Level RelationManager::open() {
    if (!configured()) {
        return level::Fatal;
    }
    Level result = level::GoAhead;
    openPass(++g_pass, true, result);
    return result;
}

Level RelationManager::close() {
    if (!configured()) {
        return level::GoAhead;
    }
    Level result = level::GoAhead;
    closePass(++g_pass, result);
    return result;
}

// No lock is held while the user reads a message: the field rules (which may ask) run before the
// transaction begins, and the outcome is told only after it has ended. A retry begins again.
Level RelationManager::update(int errorMode) {
    if (!configured()) {
        return level::Fatal;
    }
    if (const Level opened = m_file->use(); opened != level::GoAhead) {
        return opened;
    }
    if (m_file->readOnly()) {
        return m_file->refuseWrite(errorMode);
    }
    for (auto& relation : m_relations) {
        if (const Level opened = relation.other->file().use(); opened != level::GoAhead) {
            return opened;
        }
    }
    auto& db = runtime::Database::instance();
    db.clearError(); // what the caller reads afterwards is this change's outcome, never an older one
    if (m_file->validateRecord() != level::GoAhead) {
        return level::Notice;
    }
    if (const Level refused = m_file->writable(errorMode); refused != level::GoAhead) {
        return refused;
    }
    if (m_framing && db.begin()) {
        m_file->errors().setFile(m_file->name());
        return m_file->errors().raise(msg::TransactionCancelled);
    }
    runtime::StorageResult result = m_file->change();
    // No relation of this program carries an update rule, so nothing else is written.
    if (m_framing) {
        result = db.end(result);
    }
    return m_file->reportChange(result, errorMode);
}

Level RelationManager::deleteRecord(bool ask) {
    if (!configured()) {
        return level::Fatal;
    }
    auto& errors = m_file->errors();
    if (m_file->readOnly()) {
        return m_file->refuseWrite();
    }
    // A file known to be damaged is read-only: the user is told so before being asked anything.
    if (m_file->reallyOpen() && m_file->file().damaged()) {
        return m_file->tellDamaged();
    }
    if (ask && errors.raise(msg::ConfirmDelete) != level::GoAhead) {
        return level::Notice;
    }
    if (const Level opened = m_file->writable(); opened != level::GoAhead) {
        return opened;
    }
    if (m_file->readOnly()) {
        return m_file->refuseWrite();
    }
    auto& file = m_file->file();
    auto& db = runtime::Database::instance();
    const runtime::Position where = file.position();
    // The record the caller was given: only that one is deleted, never another that has come to
    // lie at its position since.
    const std::vector<std::byte> given(m_file->buffer().begin(), m_file->buffer().end());
    for (;;) {
        runtime::showBusy();
        errors.setFile(m_file->name());
        if (m_framing && db.begin()) {
            runtime::restorePointer();
            return errors.raise(msg::TransactionCancelled);
        }
        // No relation of this program carries a delete rule: only the record itself goes.
        runtime::StorageResult result = file.getAt(where);
        if (!result && !std::ranges::equal(m_file->buffer(), given)) {
            result = db.fail(runtime::errors::RecordChanged);
        }
        if (!result) {
            result = file.erase();
        }
        if (!result && m_framing) {
            result = db.commit();
        }
        if (!result) {
            runtime::restorePointer();
            return level::GoAhead;
        }
        // What the user is told is the error that stopped the delete, not the rollback's.
        const auto error = db.lastError();
        (void)db.rollback();
        db.setError(error);
        std::ranges::copy(given, m_file->buffer().begin());
        if (result == runtime::errors::FileReplaced) {
            runtime::restorePointer();
            return m_file->tellGone(); // trying again cannot bring the file back
        }
        errors.raise(msg::NotDeleted);
        runtime::restorePointer();
        if (errors.raise(msg::DeleteError) != level::GoAhead) {
            return level::Notice;
        }
    }
}

} // namespace framework
