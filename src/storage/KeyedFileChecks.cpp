// SPDX-License-Identifier: GPL-3.0-or-later
// Record files: whether the file open is still the one in the folder, and whether it is whole. A file
// found damaged stays open read-only: every write is refused from then on.
#include "storage/Database.h"
#include "storage/Integrity.h"
#include "storage/KeyedFile.h"

namespace runtime {

StorageResult KeyedFile::stillThere() const {
    const FileTurn turn(name());
    return m_open ? driver().stillThere(m_layout) : StorageResult{};
}

void KeyedFile::markDamaged(std::string finding) {
    const bool first = !m_damaged;
    m_damaged = true;
    m_damage = std::move(finding);
    if (first && m_onDamage) {
        m_onDamage();
    }
}

void KeyedFile::checked() {
    if (m_check && m_check->outcome() == IntegrityCheck::Outcome::Damaged) {
        markDamaged(m_check->finding());
    }
}

StorageResult KeyedFile::writable() {
    const FileTurn turn(name());
    auto& db = Database::instance();
    if (const auto check = m_check) {
        (void)check->wait(); // its outcome reaches the file through checked()
        if (!m_open) {
            return db.fail(errors::FileNotOpen); // closed while the check ran
        }
    }
    if (m_damaged) {
        db.setError(StorageError{errors::FileDamaged, errorText(errors::FileDamaged), 0, m_damage, true});
        return errors::FileDamaged;
    }
    // A login the server lets only read is told so at once, in the words a read-only file's refusal has.
    if (m_readOnly == ReadOnlyCause::Login) {
        return db.refuse(errors::AccessDenied, reasons::readOnly(name()));
    }
    return {};
}

// The engine may find the damage only as it writes: the write is refused as on a file found damaged.
StorageResult KeyedFile::written(StorageResult result) {
    if (const auto& error = Database::instance().lastError(); result && error.damaged) {
        markDamaged(error.systemText.empty() ? error.text : error.systemText);
        return writable();
    }
    return result;
}

StorageResult KeyedFile::verify() {
    const FileTurn turn(name());
    auto& db = Database::instance();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    const auto check = m_store->check(nullptr);
    if (!check) {
        return {};
    }
    const auto outcome = check->wait();
    if (!m_open) {
        return db.fail(errors::FileNotOpen);
    }
    if (outcome == IntegrityCheck::Outcome::Damaged) {
        markDamaged(check->finding());
        return writable();
    }
    if (outcome != IntegrityCheck::Outcome::Whole) {
        return db.failWith(errors::SystemError, 0, "the file could not be checked: " + check->finding());
    }
    return {};
}

} // namespace runtime
