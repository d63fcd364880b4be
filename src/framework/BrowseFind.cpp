// SPDX-License-Identifier: GPL-3.0-or-later
// Find in a list: a small window asking for a text that may occur anywhere in the list's text columns,
// its case ignored. Find Next (Enter, F3) and Find Previous (Shift+F3) move the highlight to the next
// entry in the list's order that holds it, past the end on to the start (and back), as office tools
// do, the status bar saying so; F3 and Shift+F3 go on in the list once the window is closed, with the
// last text. The view finds the row; the page is then read around it, as a locator leaves it.
#include "core/Fields.h"
#include "framework/BrowseManager.h"
#include "gui/Events.h"
#include "gui/KeyCodes.h"
#include "gui/WindowDef.h"

#include <QApplication>

namespace framework {

namespace {

// The last text looked for, in any list: the next Find starts from it.
runtime::FixedString<40> g_findText;

runtime::WindowDef findDefinition() {
    using namespace runtime;
    WindowDef def;
    def.title = "Find";
    def.help = "Find";
    def.width = 230;
    def.height = 48;
    def.systemMenu = false;
    def.controls = {
        prompt("?FIND:PROMPT", "Fi&nd what:", 8, 10),
        entry("?FIND:TEXT", bind(g_findText), "@S40", 52, 8, 120, Auto),
        button("?FIND:NEXT", "Find &Next", 180, 7, 44, 14, flags::Default),
        button("?FIND:PREVIOUS", "Find &Previous", 124, 27, 52, 14),
        button("?FIND:CLOSE", "Close", 180, 27, 44, 14),
    };
    def.controls[1].message = "The text to find in the list's text columns, its case ignored";
    def.controls[2].message = "The next entry that holds the text (Enter, F3)";
    def.controls[3].message = "The entry before that holds the text (Shift+F3)";
    return def;
}

// The find window: its buttons and keys step through the list behind it, which stays as the user
// leaves it when the window closes.
class FindManager final : public WindowManager {
public:
    explicit FindManager(BrowseManager& browse) : m_browse(browse) {}

    Level setUp(runtime::Window& window) {
        if (const Level result = init(window); result != level::GoAhead) {
            return result;
        }
        m_next = window.control("?FIND:NEXT");
        m_previous = window.control("?FIND:PREVIOUS");
        setFirstField(window.control("?FIND:TEXT"));
        setCancelButton(window.control("?FIND:CLOSE"), response::Cancelled);
        window.alert(runtime::keys::F3);
        window.alert(runtime::keys::Shift + runtime::keys::F3);
        return level::GoAhead;
    }

    Level takeWindowEvent() override {
        if (event().kind == runtime::event::AlertKey) {
            step(event().key == runtime::keys::F3);
            return level::Notice;
        }
        return WindowManager::takeWindowEvent();
    }

    Level takeAccepted() override {
        if (event().control == m_next || event().control == m_previous) {
            step(event().control == m_next);
            return level::Notice;
        }
        return WindowManager::takeAccepted();
    }

private:
    void step(bool forward) {
        if (!storeTypedEntries()) {
            return;
        }
        m_browse.findAgain(forward);
    }

    BrowseManager& m_browse;
    int m_next = 0;
    int m_previous = 0;
};

} // namespace

// The text columns the list shows: the pairs of its columns whose field is text.
std::vector<std::pair<int, int>> BrowseManager::findFields() const {
    const std::size_t shown = columns().empty() ? m_pairs.size() : std::min(columns().size(), m_pairs.size());
    std::vector<std::pair<int, int>> fields;
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& pair = m_pairs[i];
        const auto& layout =
            pair.file == 0 ? m_primary->layout() : m_joins.at(static_cast<std::size_t>(pair.file - 1)).file->layout();
        if (layout.fields.at(static_cast<std::size_t>(pair.field)).kind == runtime::FieldKind::Text) {
            fields.emplace_back(pair.file, pair.field);
        }
    }
    return fields;
}

void BrowseManager::openFind() {
    if (!m_view) {
        return;
    }
    runtime::Window finder(findDefinition());
    FindManager manager(*this);
    if (manager.setUp(finder) == level::GoAhead) {
        manager.run();
    }
}

void BrowseManager::findAgain(bool forward) {
    if (!m_view) {
        return;
    }
    const std::string text = g_findText.text();
    if (text.empty()) {
        openFind();
        return;
    }
    const runtime::View::Find find{text, findFields()};
    const auto* row = m_page.highlighted();
    const std::optional<runtime::Position> from = row ? std::optional(row->position) : std::nullopt;
    auto found = m_view->findNext(find, forward, from);
    bool wrapped = false;
    if (!found && !m_view->error() && from) {
        found = m_view->findNext(find, forward, std::nullopt);
        wrapped = found.has_value();
    }
    if (const auto failure = m_view->error()) {
        tellReadFailure(failure);
        return;
    }
    if (!found) {
        QApplication::beep();
        runtime::Window::showNotice("Not found: " + text);
        return;
    }
    // A row on the page is highlighted where it is; another is read with its page, as a locator leaves it.
    int line = -1;
    for (std::size_t i = 0; i < m_page.rows().size(); ++i) {
        if (m_page.rows()[i].position == found->position) {
            line = static_cast<int>(i);
        }
    }
    if (line >= 0) {
        m_page.setHighlight(line);
    } else {
        m_page.fillAround(runtime::Seek::atOrAfter(found->position), 0);
    }
    display();
    refreshControls();
    runtime::Window::showNotice(!wrapped  ? "Found: " + text
                                : forward ? "Continued from the start"
                                          : "Continued from the end");
}

} // namespace framework
