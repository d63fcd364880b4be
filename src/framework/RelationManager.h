// SPDX-License-Identifier: GPL-3.0-or-later
// The relation manager: a file together with the files related to it. Opening and closing reach the
// related files too; changes and deletes run in transactions and apply the referential rules.
#pragma once

#include "framework/FileManager.h"

#include <utility>
#include <vector>

namespace framework {

enum class Rule { None };

class RelationManager {
public:
    void init(FileManager& file, bool transactionFraming);
    void release();
    bool configured() const { return m_file != nullptr; }

    // A relation to another file's manager: through the other file's key (-1: none), with the link
    // pairs (this file's field, the other file's field), both 0-based, and the two referential rules.
    void addRelation(RelationManager& other, int key, std::vector<std::pair<int, int>> links, Rule onUpdate,
                     Rule onDelete);

    // Opens this file now and marks every related file open; close() undoes it over the same files,
    // giving Notice when a file's close failed (logged by its file manager).
    Level open();
    Level close();
    // Changes the current record (through the file manager, with its error mode) in a transaction.
    Level update(int errorMode = 1);
    // Deletes the current record, asking "Confirm Delete" first when told to.
    Level deleteRecord(bool ask);

    FileManager& file() { return *m_file; }

private:
    struct Relation {
        RelationManager* other;
        int key;
        std::vector<std::pair<int, int>> links;
        Rule onUpdate;
        Rule onDelete;
    };
    void openPass(int pass, bool topLevel, Level& result);
    void closePass(int pass, Level& result);

    FileManager* m_file = nullptr;
    bool m_framing = false;
    std::vector<Relation> m_relations;
    int m_lastPass = 0;
};

} // namespace framework
