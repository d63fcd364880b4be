// SPDX-License-Identifier: GPL-3.0-or-later
// The import's review window: a list of the refused rows that scrolls a page at a time over them all.
#include "framework/ImportReview.h"

#include "framework/Level.h"
#include "framework/WindowManager.h"
#include "gui/Events.h"

#include <algorithm>

namespace framework {
namespace {

namespace ev = runtime::event;
using namespace runtime;

// Shows what a checked import would do and returns whether the user chose to go on. reviewImport
// builds the window from the counts, opens it, has setUp look up its controls and then runs the
// event loop, in which takeEvent hands list events to takeList and takeAccepted answers the
// buttons. The list control holds a single page of rows; m_top and m_highlight keep the place in
// the whole vector, and show() brings them into range and refills the page. The refusals are held
// by reference, so the caller's vector has to outlive the run.
std::string rows(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " row" : " rows");
}

// The control names are looked up again in setUp, so a name changed here has to change there too.
// With good 3, refused 1 and the file LOG, the texts read "3 rows will be added to the LOG file."
// and "1 row will not be added (line and reason):".
WindowDef reviewDefinition(const std::string& caption, const std::string& file, std::int64_t good,
                           std::size_t refused) {
    WindowDef def;
    def.title = caption;
    def.help = "ImportCSV";
    def.width = 320;
    def.height = 176;
    def.kind = WindowKind::Own;
    def.resizable = false;
    const std::string added = good == 0 ? "No row can be added to the " + file + " file."
                                        : rows(good) + " will be added to the " + file + " file.";
    const std::string notAdded =
        refused == 0 ? "No row is refused."
                     : rows(static_cast<std::int64_t>(refused)) + " will not be added (line and reason):";
    def.controls = {
        text("?ADDED", added, 8, 6, 304, 10, flags::Describes),
        text("?REFUSED:PROMPT", notAdded, 8, 20, 304, 10, flags::Describes),
        list("?REFUSED", "36R(2)|M~LINE~C(0)@n-10@600L(2)|M~REASON~L(2)@S255@", 8, 32, 304, 116, flags::VScroll,
             "Refused rows"),
        button("?IMPORT", "&Import " + rows(good), 104, 156, 70, 14, flags::Default),
        button("?SAVE", "&Save List\u2026", 178, 156, 60, 14),
        button("?CANCEL", "Cancel", 242, 156, 70, 14),
    };
    return def;
}

class Review final : public WindowManager {
public:
    Review(const std::vector<ImportRefusal>& refused, std::function<void()> saveList)
        : m_refused(refused), m_saveList(std::move(saveList)) {}

    void setUp(std::int64_t good) {
        auto& w = window();
        m_list = w.control("?REFUSED");
        m_import = w.control("?IMPORT");
        m_save = w.control("?SAVE");
        setCancelButton(w.control("?CANCEL"), response::Cancelled);
        // The definition makes Import the default button, so with nothing to import the default
        // has to move to Cancel as well.
        if (good == 0) {
            w.disable(m_import);
            w.setDefaultButton(w.control("?CANCEL"));
        }
        if (m_refused.empty()) {
            w.disable(m_save);
        }
        setFirstField(m_refused.empty() ? (good ? m_import : w.control("?CANCEL")) : m_list);
    }

    Level takeEvent() override {
        const auto& e = event();
        if (e.kind == ev::OpenWindow || e.kind == ev::Sized) {
            show();
        }
        // m_list is 0 until setUp has run; without the second test an event whose control is 0
        // would pass for one of the list.
        if (e.control == m_list && m_list) {
            if (takeList(e)) {
                return level::Notice;
            }
        }
        return WindowManager::takeEvent();
    }

    Level takeAccepted() override {
        const int control = event().control;
        if (control == m_import) {
            response = response::Completed;
            close();
            return level::Notice;
        }
        if (control == m_save) {
            // The window stays open after saving, so the user can still import or cancel.
            m_saveList();
            window().select(m_list);
            return level::Notice;
        }
        return WindowManager::takeAccepted();
    }

private:
    // At least 1: with a page of 0 the lower bound of the second clamp in show() would be
    // m_highlight + 1, above its upper bound, which std::clamp does not allow.
    int pageSize() { return std::max(1, window().pageSize(m_list)); }
    int count() const { return static_cast<int>(m_refused.size()); }

    // The page that holds the highlighted row, from the first row shown.
    void show() {
        auto& w = window();
        const int page = pageSize();
        // The order matters: the highlight is brought into range first, then the top is moved to
        // keep it on the page, then the page is pulled back so that it does not run past the end.
        // With 25 rows, a page of 10, highlight 22 and top 20, the top becomes 15 and the
        // highlight is the page's row 7, counted from 0.
        m_highlight = std::clamp(m_highlight, 0, std::max(0, count() - 1));
        m_top = std::clamp(m_top, std::max(0, m_highlight - page + 1), m_highlight);
        m_top = std::max(0, std::min(m_top, count() - page));
        std::vector<std::vector<FieldValue>> shown;
        for (int i = m_top; i < std::min(count(), m_top + page); ++i) {
            const auto& refusal = m_refused[static_cast<std::size_t>(i)];
            shown.push_back({FieldValue(refusal.line), FieldValue(refusal.reason)});
        }
        w.setRows(m_list, shown);
        if (!shown.empty()) {
            w.setSelection(m_list, m_highlight - m_top);
        }
        // The thumb is a percentage: row 12 of 25 gives 12 * 100 / 24 = 50. A single row would
        // divide by 0.
        w.setThumb(m_list, count() > 1 ? m_highlight * 100 / (count() - 1) : 0);
    }

    // The moves here may leave the list's range, as ScrollBottom does with -1 on an empty list;
    // show() corrects them before they are used. False leaves the event to the base class.
    bool takeList(const Event& e) {
        const int page = pageSize();
        switch (e.kind) {
        case ev::ScrollUp:
            --m_highlight;
            break;
        case ev::ScrollDown:
            ++m_highlight;
            break;
        case ev::PageUp:
            // Top and highlight move together, so the highlight keeps its place on the page until
            // an end of the list is reached.
            m_highlight -= page;
            m_top -= page;
            break;
        case ev::PageDown:
            m_highlight += page;
            m_top += page;
            break;
        case ev::ScrollTop:
            m_highlight = 0;
            break;
        case ev::ScrollBottom:
            m_highlight = count() - 1;
            break;
        case ev::ScrollDrag:
            // The reverse of the thumb's sum in show(): 50 with 25 rows gives 24 * 50 / 100 = 12.
            m_highlight = (count() - 1) * e.key / 100;
            break;
        case ev::NewSelection:
            // The control counts within the page shown, so the top is added: selection 7 with top
            // 15 is row 22.
            m_highlight = m_top + window().selection(m_list);
            break;
        default:
            return false;
        }
        show();
        return true;
    }

    const std::vector<ImportRefusal>& m_refused;
    std::function<void()> m_saveList;
    int m_list = 0, m_import = 0, m_save = 0;
    int m_top = 0, m_highlight = 0;
};

} // namespace

bool reviewImport(const std::string& caption, const std::string& file, std::int64_t good,
                  const std::vector<ImportRefusal>& refused, const std::function<void()>& saveList) {
    Window window(reviewDefinition(caption, file, good, refused.size()));
    Review review(refused, saveList);
    // A window that cannot be set up counts as a refusal, so nothing is imported without the
    // user's consent.
    if (review.init(window) != level::GoAhead) {
        return false;
    }
    window.open();
    review.setUp(good);
    return review.run() == response::Completed;
}

} // namespace framework
