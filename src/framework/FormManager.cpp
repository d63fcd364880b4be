// SPDX-License-Identifier: GPL-3.0-or-later
// The form's request, completion, cancel, history and toolbar.
#include "framework/FormManager.h"

#include "core/Busy.h"
#include "framework/Level.h"
#include "gui/Events.h"
#include "storage/Database.h"
#include "storage/Position.h"
#include "storage/RecordLayout.h"

#include <QApplication>
#include <algorithm>
#include <cstring>

namespace framework {
namespace msg {
constexpr int SaveRecord = 36;
constexpr int UpdateError = 39;
} // namespace msg

namespace ev = runtime::event;
using runtime::MessageButton;
using runtime::MessageButtons;

namespace {
std::function<void(const UnsavedEntry&)>& unsavedKeeper() {
    static std::function<void(const UnsavedEntry&)> keeper;
    return keeper;
}
std::optional<UnsavedEntry>& pendingEntry() {
    static std::optional<UnsavedEntry> entry;
    return entry;
}
} // namespace

std::span<std::byte> FormManager::buffer() const {
    return m_relations->file().buffer();
}

void FormManager::setHistory(std::span<std::byte> history, std::vector<std::pair<int, int>> fields, int key) {
    m_history = history;
    m_historyFields = std::move(fields);
    m_historyKey = key;
}

Level FormManager::prime() {
    // A file that can only be read is said to be so before anything is typed into a form.
    if ((request == request::Insert || request == request::Change || request == request::Delete) &&
        m_relations->file().readOnly()) {
        response = response::Cancelled;
        (void)m_relations->file().refuseWrite();
        return level::Notice;
    }
    switch (request) {
    case request::Insert:
        response = response::Completed;
        primeRecord();
        m_saved.assign(buffer().begin(), buffer().end());
        response = response::Cancelled;
        return level::GoAhead;
    case request::Change:
        m_saved.assign(buffer().begin(), buffer().end());
        return level::GoAhead;
    case request::Delete:
        response = m_relations->deleteRecord(true) == level::GoAhead ? response::Completed : response::Cancelled;
        return level::Notice;
    default:
        response = response::Cancelled;
        return level::Notice;
    }
}

bool FormManager::changed() const {
    return m_saved.size() != buffer().size() || std::memcmp(m_saved.data(), buffer().data(), m_saved.size()) != 0;
}

int FormManager::run() {
    auto& w = window();
    if (auto& pending = pendingEntry(); pending && pending->form == w.definition().help) {
        const UnsavedEntry entry = std::move(*pending);
        pending.reset();
        putBack(entry);
    }
    for (const auto& [control, field] : m_historyFields) {
        w.alert(control, m_historyKey);
    }
    addToolbar(&m_toolbar);
    m_toolbar.addTarget(this);
    setWindowTitle();
    return WindowManager::run();
}

Level FormManager::takeWindowEvent() {
    const auto& e = event();
    if (e.kind == ev::AlertKey && e.key == m_historyKey) {
        recall(window().focus());
        return level::Notice;
    }
    if (e.kind == ev::CloseDown && closingDownWithoutQuestions()) {
        // Nobody is asked: what the form holds is kept for the next start, not written to the file.
        closeDown(e.key);
        if (const auto unsaved = unsavedEntry(); unsaved && unsavedKeeper()) {
            unsavedKeeper()(*unsaved);
        }
        response = response::Cancelled;
        close();
        return level::Notice;
    }
    if (e.kind == ev::CloseWindow || e.kind == ev::CloseDown) {
        // Closing, even when the whole program ends, never loses changes without asking; a user who
        // chooses to go on working keeps the program running.
        if (e.kind == ev::CloseDown) {
            closeDown(e.key);
        }
        cancel();
        if (!closing()) {
            refuseCloseDown();
        }
        return level::Notice;
    }
    return WindowManager::takeWindowEvent();
}

Level FormManager::takeFieldEvent() {
    const auto& e = event();
    if (e.kind == ev::AlertKey && e.key == m_historyKey) {
        recall(e.control);
        return level::Notice;
    }
    return WindowManager::takeFieldEvent();
}

Level FormManager::takeAccepted() {
    const int control = event().control;
    if (m_completing) {
        return level::GoAhead; // a control accepted by the completion pass
    }
    if (control == m_ok && m_ok) {
        complete();
        return level::Notice;
    }
    if (control == m_cancel && m_cancel) {
        if (navigation()) {
            *navigation() = 0;
        }
        cancel();
        return level::Notice;
    }
    return WindowManager::takeAccepted();
}

void FormManager::recall(int control) {
    if (m_history.empty()) {
        return;
    }
    const auto& layout = m_relations->file().layout();
    for (const auto& [entry, field] : m_historyFields) {
        if (entry == control) {
            const auto& described = layout.fields.at(static_cast<std::size_t>(field - 1));
            std::memcpy(buffer().data() + described.offset, m_history.data() + described.offset, described.width);
            window().display(control);
            return;
        }
    }
}

void FormManager::callKeepingRecord(const std::function<void()>& call) {
    const std::vector<std::byte> record(buffer().begin(), buffer().end());
    const auto cursor = m_relations->file().file().cursor();
    call();
    std::copy(record.begin(), record.end(), buffer().begin());
    m_relations->file().file().cursor() = cursor;
}

// Each control in tab order is accepted as if the user had tabbed through the form; a control that
// refuses, or a required entry left blank or zero, stops the pass with focus on it.
bool FormManager::acceptEverything() {
    auto& w = window();
    m_completing = true;
    bool complete = true;
    for (int control : w.controls()) {
        const auto* def = w.controlDef(control);
        if (!def || def->kind != runtime::ControlKind::Entry || w.isHidden(control)) {
            continue;
        }
        if (!w.store(control)) {
            w.select(control);
            QApplication::beep();
            complete = false;
            break;
        }
        const runtime::Event accepted{ev::Accepted, control, w.id(), 0};
        setEvent(accepted);
        if (takeAccepted() != level::GoAhead) {
            complete = false;
            break;
        }
        if ((def->flags & runtime::flags::Required) && w.isBlankOrZero(control)) {
            w.select(control);
            QApplication::beep();
            complete = false;
            break;
        }
    }
    m_completing = false;
    return complete;
}

void FormManager::complete() {
    if (!acceptEverything()) {
        if (navigation()) {
            *navigation() = 0;
        }
        return;
    }
    if (!m_history.empty()) {
        std::copy(buffer().begin(), buffer().end(), m_history.begin());
    }
    write();
}

void FormManager::becomeInsert() {
    // The record is gone, as the user has just been told: nothing is written over whatever is there now.
    // The form keeps what was typed, and OK adds it as a new record; Cancel leaves.
    request = request::Insert;
    setWindowTitle();
    if (toolbar()) {
        toolbar()->apply();
    }
    window().display();
    window().select(firstField());
}

void FormManager::write() {
    auto& w = window();
    const int first = firstField();
    const bool moving = navigation() && *navigation() != 0;
    if (request == request::Insert) {
        if (m_relations->file().insert() == level::GoAhead) {
            response = response::Completed;
            close();
            return;
        }
        if (navigation()) {
            *navigation() = 0;
        }
        w.select(first);
        return;
    }
    for (;;) {
        runtime::showBusy();
        if (!changed()) {
            runtime::restorePointer();
            // Nothing to write: done, or, when leaving to move on, nothing for the caller to re-read.
            response = moving ? response::Cancelled : response::Completed;
            close();
            return;
        }
        const Level result = m_relations->update(2);
        runtime::restorePointer();
        if (result == level::GoAhead) {
            response = response::Completed;
            close();
            return;
        }
        if (navigation()) {
            *navigation() = 0;
        }
        const runtime::Errc error = runtime::Database::instance().lastError().code;
        if (error == runtime::errors::RecordNotAvailable) {
            becomeInsert();
            return;
        }
        if (error == runtime::errors::RecordChanged) {
            // The other station's version is in the buffer now; the user's own is in the history copy.
            m_saved.assign(buffer().begin(), buffer().end());
            recordReplaced();
            if (!m_askAfterConflict) {
                w.display();
                w.select(first);
                return;
            }
        } else if (m_askAfterConflict || error == runtime::errors::DuplicateKey ||
                   error == runtime::errors::FileReplaced) {
            // A failure that trying again cannot mend (the buyer form asks only after a conflict; a
            // key already in use stays in use; a file that went stays gone): the form stays open with
            // what was typed.
            w.display();
            w.select(first);
            return;
        }
        const auto answer = errors()
                                ? errors()->ask(msg::UpdateError, MessageButtons::YesNoCancel, MessageButton::Cancel)
                                : MessageButton::Cancel;
        if (answer == MessageButton::Yes) {
            continue;
        }
        if (answer == MessageButton::No) {
            response = response::Cancelled;
            close();
            return;
        }
        w.display();
        w.select(first);
        return;
    }
}

void FormManager::cancel() {
    response = response::Cancelled;
    // Text still being typed in an entry is a change, whether or not it would fit.
    const bool edited = changed() || window().hasEdits();
    if ((request == request::Insert || request == request::Change) && edited && errors()) {
        const auto answer = errors()->ask(msg::SaveRecord, MessageButtons::YesNoCancel, MessageButton::Cancel);
        if (answer == MessageButton::Yes) {
            complete();
            return;
        }
        if (answer == MessageButton::Cancel) {
            window().select(firstField());
            return;
        }
    }
    close();
}

void FormManager::showToolbar(runtime::Window& frame) {
    const auto tip = [&](const char* use, const char* text) {
        frame.setTip(frame.control(use), text);
    };
    if (request == request::Insert) {
        frame.enable(toolbar::Down);
        frame.enable(toolbar::Insert);
        tip("?TOOLBAR:DOWN", "Save record and add another");
        tip("?TOOLBAR:INSERT", "Save record and add another");
    } else if (request == request::Change) {
        const struct {
            int control;
            const char* use;
            const char* text;
        } moves[] = {
            {toolbar::Bottom, "?TOOLBAR:BOTTOM", "Save changes and go to last record"},
            {toolbar::Top, "?TOOLBAR:TOP", "Save changes and go to first record"},
            {toolbar::PageDown, "?TOOLBAR:PAGEDOWN", "Save changes and page down to record"},
            {toolbar::PageUp, "?TOOLBAR:PAGEUP", "Save changes and page up to record"},
            {toolbar::Down, "?TOOLBAR:DOWN", "Save changes and go to next record"},
            {toolbar::Up, "?TOOLBAR:UP", "Save changes and go to previous record"},
            {toolbar::Insert, "?TOOLBAR:INSERT", "Save this record and add a new one"},
        };
        for (const auto& move : moves) {
            frame.enable(move.control);
            tip(move.use, move.text);
        }
    }
    frame.enable(toolbar::History, !m_historyFields.empty());
    frame.enable(toolbar::Help, m_help != 0 && window().isEnabled(m_help));
}

bool FormManager::takeToolbar(int control) {
    if (control == toolbar::History) {
        recall(window().focus());
        return true;
    }
    if (control == toolbar::Help) {
        runtime::showHelp(runtime::standard::Help, window().definition().help);
        return true;
    }
    const bool move = request == request::Insert
                          ? (control == toolbar::Down || control == toolbar::Insert)
                          : (request == request::Change && control >= toolbar::Insert && control <= toolbar::Up &&
                             control != toolbar::Change && control != toolbar::Delete && control != toolbar::Select);
    if (!move) {
        return false;
    }
    if (navigation()) {
        *navigation() = control;
    }
    complete();
    return true;
}

std::optional<UnsavedEntry> FormManager::unsavedEntry() {
    auto& w = window();
    if ((request != request::Insert && request != request::Change) || !(changed() || w.hasEdits())) {
        return std::nullopt;
    }
    UnsavedEntry entry{w.definition().help, w.title(), request, 0, {}};
    if (request == request::Change) {
        entry.record = m_relations->file().file().position().row;
    }
    for (int control : w.controls()) {
        const auto* def = w.controlDef(control);
        if (def && def->kind == runtime::ControlKind::Entry && !(def->flags & runtime::flags::ReadOnly)) {
            entry.fields.emplace_back(w.use(control), w.text(control));
        }
    }
    return entry;
}

void FormManager::setUnsavedKeeper(std::function<void(const UnsavedEntry&)> keeper) {
    unsavedKeeper() = std::move(keeper);
}

void FormManager::putBackNext(std::optional<UnsavedEntry> entry) {
    pendingEntry() = std::move(entry);
}

void FormManager::putBack(const UnsavedEntry& entry) {
    auto& w = window();
    if (request == request::Change) {
        // The record as it is stored now is what "changed" is measured against, and what a conflict
        // is checked against when the change is written.
        auto& file = m_relations->file().file();
        file.watch();
        if (m_relations->file().use() != level::GoAhead || file.getAt(runtime::Position{{}, entry.record})) {
            request = request::Insert; // the record is gone: OK adds the entry as a new one
            runtime::clearRecord(m_relations->file().layout(), buffer());
            primeRecord();
            setWindowTitle();
        }
        m_saved.assign(buffer().begin(), buffer().end());
        w.display();
    }
    for (const auto& [use, text] : entry.fields) {
        const int control = w.control(use);
        const auto* def = control ? w.controlDef(control) : nullptr;
        if (!def || def->kind != runtime::ControlKind::Entry || (def->flags & runtime::flags::ReadOnly)) {
            continue;
        }
        w.setText(control, text);
        // A text its picture refuses stays as it was typed; OK stops on it, as it would have.
        (void)w.store(control);
    }
    // What the form shows beside its entries (a name looked up) follows the values put back.
    recordReplaced();
    for (int control : w.controls()) {
        const auto* def = w.controlDef(control);
        if (def && def->kind != runtime::ControlKind::Entry) {
            w.display(control);
        }
    }
}

} // namespace framework
