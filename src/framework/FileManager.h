// SPDX-License-Identifier: GPL-3.0-or-later
// The file manager: one per record file. It opens the file (creating it or rebuilding its keys when
// it must), counts its users, validates records and inserts and changes them, telling the user of
// failures through the error manager.
#pragma once

#include "framework/ErrorManager.h"
#include "framework/Level.h"
#include "storage/KeyedFile.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace framework {

class FileManager {
public:
    struct Config {
        ErrorManager* errors = nullptr;
        const runtime::RecordLayout* layout = nullptr;
        std::span<std::byte> buffer;
        bool createWhenMissing = false;
        int lockRecovery = 0; // seconds, sent as "Recover=" before the second open attempt
        int openMode = runtime::mode::ReadWrite | runtime::mode::DenyNone;
        bool lazyOpen = true;
    };

    virtual ~FileManager();

    void init(Config config);
    void release();
    bool configured() const { return m_file != nullptr; }
    const std::string& name() const;
    // Keys are registered in their order of the record layout; messages name the first duplicated one.
    void registerKey(int key);

    // Counted opens: open() adds a user and opens the file now, markOpen() adds a user and leaves the
    // real open to the first operation that needs it (when lazy opening is on).
    Level open();
    Level markOpen();
    Level use(); // really opens a file that is only marked open
    // The last user's close closes the file; a close that the storage reports failed is logged with
    // the storage's error and gives Notice (the file is closed all the same).
    Level close();
    int users() const { return m_users; }
    bool reallyOpen() const { return m_file && m_file->isOpen(); }
    // Open only to be read (its disk, its folder or the file itself may not be written): inserts,
    // changes and deletes are refused before anything is typed or written.
    bool readOnly() const { return reallyOpen() && m_file->readOnly() != runtime::ReadOnlyCause::Writable; }
    // Tells the user that the file is read-only and nothing can be added, changed or deleted; Notice.
    Level refuseWrite(int errorMode = 1);
    // Tells the user of a file that another program removed or replaced while it was open, the file
    // named by the storage's error (it may be another file of the same change): Notice. A list, which
    // changed nothing, says so.
    Level tellGone(int errorMode = 1, bool reading = false);

    runtime::StorageResult fetch(int key); // fills the buffer from the key's values in it; no message
    // errorMode 0 raises failures without showing them; any other value shows them.
    Level insert(int errorMode = 1);
    // errorMode 2 names the ditto button in the message about another station's change.
    Level update(int errorMode = 1);
    // The change in its two halves, for a caller that frames it in a transaction of its own and ends
    // that transaction before anything is shown: change() writes the buffer over the current record
    // and returns the storage's result, showing nothing; reportChange() then tells the user of that
    // outcome and returns the level, as update() does.
    runtime::StorageResult change();
    Level reportChange(runtime::StorageResult result, int errorMode);

    // A file found damaged is read-only from then on. writable() waits for the check the file opened
    // with and gives GoAhead when it may be written; on a damaged file it tells the user (the file and
    // how to recover it; errorMode 0 tells nobody) and gives Notice. tellDamaged() tells it at once.
    Level writable(int errorMode = 1);
    Level tellDamaged(int errorMode = 1);

    // Field validation by field number (1 = the first field); GoAhead when valid, else the level shown.
    virtual Level validateField(int field);
    Level validateRecord();

    runtime::KeyedFile& file() { return *m_file; }
    std::uint64_t changes() const { return m_file ? m_file->changes() : 0; } // made or heard of here
    ErrorManager& errors() { return *m_config.errors; }
    const runtime::RecordLayout& layout() const { return *m_config.layout; }
    std::span<std::byte> buffer() const { return m_config.buffer; }

protected:
    virtual Level openFile();

private:
    int firstDuplicatedKey();
    Level closeFile();
    void tellOpened();
    void buildFindIndex();
    void damageFound();

    Config m_config;
    std::unique_ptr<runtime::KeyedFile> m_file;
    std::vector<int> m_keys;
    int m_users = 0;
    bool m_damageTold = false; // since the file was last found damaged
};

} // namespace framework
