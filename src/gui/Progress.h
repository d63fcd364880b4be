// SPDX-License-Identifier: GPL-3.0-or-later
// The progress of long work that the user waits for, with a Cancel button. The dialog shows only once
// the work has passed a number of steps with more to come, so short work never flashes it. It keeps the
// other windows of its thread waiting, as a window of its own does; the frame and the other threads'
// windows stay usable. Every step lets the event loop run now and then (breathe), whether the dialog
// shows or not, so that every window repaints and Cancel is heard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace runtime {

class Progress {
public:
    // cancellable: false for work that must run to its end once begun; the dialog then has no Cancel.
    Progress(std::string caption, std::string label, std::int64_t showAfter, bool cancellable = true);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // done steps so far, percent of the way through; false once the user has cancelled, or the thread
    // is being ended (the work stops either way).
    bool step(std::int64_t done, int percent);

private:
    struct Dialog;
    void show();

    std::string m_caption;
    std::string m_label;
    std::int64_t m_showAfter;
    bool m_cancellable;
    std::unique_ptr<Dialog> m_dialog;
    std::shared_ptr<bool> m_cancelled;
};

} // namespace runtime
