// SPDX-License-Identifier: GPL-3.0-or-later
// The form side of the window manager: a window that edits one record of its primary file. It takes
// the request and primes it, keeps the saved copy that "changed" is measured against, completes the
// form on OK (every control accepted in tab order, then the history copy, then the insert or the
// change with its conflict path), asks before losing changes, recalls previous values, and serves the
// frame toolbar with save-and-move.
#pragma once

#include "framework/RelationManager.h"
#include "framework/ToolbarManager.h"
#include "framework/WindowManager.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace framework {

// What a form holds that is not saved, as its user sees it: the text of each entry by the entry's use,
// never the record's bytes.
struct UnsavedEntry {
    std::string form;                                        // the title of the form's definition, which names the form
    std::string title;                                       // the title the window showed ("Adding a ... Record")
    int request = 0;                                         // request::Insert or request::Change
    std::int64_t record = 0;                                 // a change: the place of the record in its file
    std::vector<std::pair<std::string, std::string>> fields; // (use, text) in tab order
};

class FormManager : public WindowManager, public ToolbarTarget {
public:
    void setPrimary(RelationManager& relations) { m_relations = &relations; }
    void setOkButton(int control) { m_ok = control; }
    // The Cancel button, which Esc presses too.
    void setCancel(int control) {
        m_cancel = control;
        window().setCancelButton(control);
    }
    void setHelpControl(int control) { m_help = control; }
    // After telling of another station's change, ask "Record Update Error" whether to save what the
    // form now shows, close, or go on editing.
    void setAskAfterConflict(bool ask) { m_askAfterConflict = ask; }
    // The history copy (one record of the primary file, kept by the caller for the whole run), its
    // fields as (entry control, field number from 1), and the key that recalls a field.
    void setHistory(std::span<std::byte> history, std::vector<std::pair<int, int>> fields, int key);

    // Replaceable steps.
    // Takes the request: an insert is primed, a change keeps what it was handed, a delete is carried out
    // without a window. Returns 0 when the window is to open, 5 when the work is already done or refused.
    virtual Level prime();
    virtual void primeRecord() {} // the procedure's own priming of a new record
    virtual void setWindowTitle() {}
    // The stored version of the record has just replaced the one being edited (another station changed
    // it): whatever the form shows beside the record's own fields is brought in line with it.
    virtual void recordReplaced() {}

    int run() override;
    Level takeWindowEvent() override;
    Level takeAccepted() override;
    Level takeFieldEvent() override;

    void showToolbar(runtime::Window& frame) override;
    bool takeToolbar(int control) override;

    bool changed() const;
    bool completing() const { return m_completing; }
    // OK: the completion pass, then the write. Closes the window when the record is written.
    void complete();
    void cancel();
    void recall(int control);
    // Runs a procedure that may read other records into the primary buffer (a form called from a list
    // on this one); the record under edit, with its place in the file and its change detection, is
    // put back afterwards.
    void callKeepingRecord(const std::function<void()>& call);

    ToolbarManager& formToolbar() { return m_toolbar; }

    // The entry as the user left it, when the form holds changes that are not saved.
    std::optional<UnsavedEntry> unsavedEntry();
    // Where a form closed down without questions hands its unsaved entry.
    static void setUnsavedKeeper(std::function<void(const UnsavedEntry&)> keeper);
    // The next form over a definition of this help topic opens with the entry put back: a change over the
    // record as it is stored now (a new record when it is gone), the texts in their entries as if
    // typed. Nothing is written until the user presses OK. std::nullopt takes back one not used.
    static void putBackNext(std::optional<UnsavedEntry> entry);

private:
    void becomeInsert(); // after the record being changed was deleted elsewhere
    void putBack(const UnsavedEntry& entry);
    bool acceptEverything();
    void write();
    std::span<std::byte> buffer() const;

    RelationManager* m_relations = nullptr;
    int m_ok = 0;
    int m_cancel = 0;
    int m_help = 0;
    std::span<std::byte> m_history;
    std::vector<std::pair<int, int>> m_historyFields;
    int m_historyKey = 0;
    std::vector<std::byte> m_saved;
    bool m_completing = false;
    bool m_askAfterConflict = false;
    ToolbarManager m_toolbar;
};

} // namespace framework
