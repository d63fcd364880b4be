// SPDX-License-Identifier: GPL-3.0-or-later
// A window built from its definition: widgets in dialog units, controls reached by number or use name,
// Qt's input turned into events posted to the thread that owns the window.
#pragma once

#include "core/Threads.h"
#include "gui/WindowDef.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class QRect;
class QSize;

namespace runtime {

class Window {
public:
    explicit Window(WindowDef definition);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window on the calling thread, which then owns it; an OpenWindow event follows.
    void open();
    void close();
    bool isOpen() const;
    int id() const { return m_id; }
    int thread() const { return m_thread; }
    const WindowDef& definition() const { return m_definition; }

    // Controls: numbered from 1 in definition order unless the definition gives the number.
    int control(std::string_view use) const; // 0 when there is none
    std::string use(int control) const;
    const ControlDef* controlDef(int control) const;
    std::vector<int> controls() const; // in tab order

    void enable(int control, bool enabled = true);
    void disable(int control) { enable(control, false); }
    bool isEnabled(int control) const;
    void hide(int control, bool hidden = true);
    void unhide(int control) { hide(control, false); }
    bool isHidden(int control) const;
    void select(int control); // gives it focus
    int focus() const;        // the control that has focus, 0 when none
    void setText(int control, const std::string& text);
    std::string text(int control) const;
    void setTitle(const std::string& title);
    std::string title() const;
    void setDefaultButton(int control);
    int defaultButton() const;
    // The window's Cancel or Close button: Esc presses it in a window of its own, and a click on it
    // leaves without completing the entry that had focus, so a text that does not fit never holds it back.
    void setCancelButton(int control);
    void selectTab(int sheet, int tab); // tab from 1
    int selectedTab(int sheet) const;
    void setTip(int control, const std::string& tip);

    // Shows the bound variables again: one control, or with 0 all of them except the entries that hold
    // text the user typed and that is not stored yet, which a redraw never takes away.
    void display(int control = 0);
    // An entry whose text the user changed since it was last shown or stored.
    bool edited(int control) const;
    bool hasEdits() const; // any entry of the window
    // Stores an entry's text in its variable through its picture; false (and nothing stored) when the
    // text does not fit; storeError() says why.
    bool store(int control);
    const std::string& storeError() const { return m_storeError; }
    // A required entry that holds blank or zero.
    bool isBlankOrZero(int control) const;

    void setTimer(int hundredths); // 0 stops it
    void alert(int key);           // for the whole window
    void alert(int control, int key);
    void setMinimumSize(int width, int height); // dialog units

    // On the owning thread: the window's next event. An accepted entry has stored its value first;
    // an entry whose text does not fit keeps focus and its event is dropped.
    Event waitEvent();
    void post(Event event);

    // Lists: a page of rows, the highlighted row (from 0, -1 for none), the thumb of the scroll bar.
    void setRows(int list, const std::vector<std::vector<FieldValue>>& rows);
    int rowCount(int list) const;
    void setSelection(int list, int row);
    int selection(int list) const;
    int pageSize(int list) const; // how many rows the list shows
    void setThumb(int list, int percent);
    // Per column of a list: 0 a click on its header does nothing, 1 it orders the list by the column,
    // 2 the list is in its order; the headers say so to the pointer and to screen readers.
    void setColumnOrders(int list, const std::vector<int>& orders);

    std::string cell(int list, int row, int column) const;

    // A popup menu at the mouse pointer, or, asked for from the keyboard, at the highlighted row of a
    // list: the number of the item chosen, from 1, or 0 when dismissed. An item without text is a
    // separator. The thread waits for the choice by yielding.
    int popup(const std::vector<std::pair<std::string, bool>>& items, int atRowOfList = 0);

    // Geometry in pixels, for the resizer: as designed, and as it is now.
    QRect designedRect(int control) const;
    void setRect(int control, const QRect& rect);
    QSize designedSize() const;
    QSize size() const;

    QWidget* widget() const;
    QWidget* widget(int control) const;
    int pixelsX(int units) const;
    int pixelsY(int units) const;

    static Window* find(int id);
    static Window* of(QWidget* widget); // the window a widget belongs to
    static std::vector<Window*> openWindows();
    static Window* frame();
    // A message in the frame's status bar, there until the next one.
    static void showStatus(const std::string& message);
    // A status message that tells what was done: it stays until the user next presses a key or a
    // mouse button, whichever control takes the focus meanwhile.
    static void showNotice(const std::string& message);
    // The procedure window the user works in: an active window of its own, else the active window
    // inside the frame; nullptr when it is the frame itself.
    static Window* activeProcedureWindow();
    // The user chose the window that holds this widget (a window of the frame, from its Window menu).
    static void workedIn(QWidget* widget);
    // The window of a thread that the user works in: the one it opened last that nothing keeps waiting.
    static Window* workingWindowOf(int thread);
    // The user goes back to this window: it comes to the front, with the keys on the control that had
    // them (an entry selected whole, as Tab leaves it). While a message box is open it only takes the
    // focus back within itself, and comes forward when the box is answered.
    void bringForward();

    // While it lives, a dialog of the program's own over a thread's work (its progress) keeps the other
    // windows of that thread waiting, as a window of its own does; the frame and the windows of other
    // threads stay usable. Let go of, the windows are usable again; the newest comes forward with its
    // keys when the user was in the dialog.
    class KeptWaiting {
    public:
        explicit KeptWaiting(int thread);
        ~KeptWaiting() { release(false); }
        KeptWaiting(const KeptWaiting&) = delete;
        KeptWaiting& operator=(const KeptWaiting&) = delete;
        void release(bool bringForward);

    private:
        std::vector<int> m_windows;
    };

    struct Impl;

private:
    WindowDef m_definition;
    int m_id;
    int m_thread = 0;
    std::string m_storeError;
    std::unique_ptr<Impl> m_impl;
};

// Where help topics are shown: the program installs its help viewer.
void setHelpHandler(std::function<void(int action, const std::string& key)> handler);
void showHelp(int action, const std::string& key);
// The help key of a list's popup menu: the topic of what it does with the list (copy, export, print).
inline constexpr char kListCommandsHelp[] = "ListCommands";

} // namespace runtime
