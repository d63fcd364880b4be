// SPDX-License-Identifier: GPL-3.0-or-later
// The browse manager: a list over a view in one of several sort orders, a page of rows at a time, with
// locators, a scroll thumb tied to key values, a selecting mode, update buttons that run the update
// procedure, a popup menu mirroring the buttons, and the frame toolbar's navigation.
#pragma once

#include "core/ListFormat.h"
#include "framework/BrowsePage.h"
#include "framework/FileManager.h"
#include "framework/ListExport.h"
#include "framework/ToolbarManager.h"
#include "framework/WindowManager.h"
#include "gui/KeyCodes.h"
#include "storage/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace framework {

class BrowseManager : public WindowHandler, public ToolbarTarget {
public:
    // A field of the view's records that the list row carries: file 0 is the primary file, 1 and on
    // the joined files in the order they were joined; field from 0.
    struct Pair {
        int file = 0;
        int field = 0;
    };
    // A column an export holds beyond the list's own: its header, its field, and the list's column it
    // comes before.
    struct ExportExtra {
        int before;
        std::string header;
        Pair pair;
    };
    // An export's columns: the list's own (listed, each holding its pair's field) with the extras among
    // them; layoutOf gives the layout of a pair's file.
    static std::vector<ExportColumn>
    exportColumns(const std::vector<runtime::ListColumn>& listed, const std::vector<Pair>& pairs,
                  const std::vector<ExportExtra>& extras,
                  const std::function<const runtime::RecordLayout&(int file)>& layoutOf);
    enum class Step { Numeric, Alphabetic };
    enum class Locator { None, Step, Entry };
    struct Order {
        int key = 0;
        Step step = Step::Numeric;
        Locator locator = Locator::None;
        int entry = 0;  // the entry control of an entry locator
        int field = -1; // the primary file's field the locator sets; -1: the key's first field
        bool ignoreCase = true;
        int tab = 0; // the tab of the order sheet (from 1) whose choice gives this order; 0 none
        // The range of the key's first field, read each time the view is reset; none when empty.
        std::function<std::optional<std::pair<runtime::FieldValue, runtime::FieldValue>>()> range;
    };

    static constexpr int ChartKey = runtime::keys::Ctrl + 'G';

    ~BrowseManager() override;

    void init(WindowManager& manager, int list, FileManager& primary);
    void join(FileManager& file, int key, std::vector<int> linkFields);
    void addOrder(Order order);
    void addPair(Pair pair);
    void setSelecting(bool selecting) { m_selecting = selecting; }
    bool selecting() const { return m_selecting; }
    void setSelectButton(int control, bool hideWhenNotSelecting);
    void setUpdateButtons(int insert, int change, int remove);
    // The update procedure for a request; returns its response.
    void setUpdateProcedure(std::function<int(int request)> procedure) { m_update = std::move(procedure); }
    void setToolbarTarget(bool target) { m_toolbarTarget = target; }
    // The sheet whose tabs choose the orders (Order::tab): a click on a column's header that one of
    // them orders by chooses that tab, as the user's click on it would.
    void setOrderSheet(int sheet) { m_orderSheet = sheet; }
    // A figure shown with the list, by its caption and the control that shows it; a printed list carries it.
    void addFigure(int caption, int value) { m_figures.emplace_back(caption, value); }
    // A field of the view's rows that an export writes beside the list's columns, under its header,
    // before the list's column `before` (from 0).
    void addExportColumn(int before, std::string header, Pair pair);
    // What of its files the list holds, in a line (its range, say), or "" for all of them: a printed
    // list names it in its heading, and an export's suggested file name carries it.
    void setScope(std::function<std::string()> scope) { m_scope = std::move(scope); }
    std::string scope() const { return m_scope ? m_scope() : std::string(); }

    // A filter: the conditions every read of the list's view carries, made again each time the view is
    // reset (a condition may stand on today's date), and what it lets through in the user's words.
    struct Filter {
        std::function<std::vector<runtime::Condition>()> conditions;
        std::string description;
    };
    // What "Filter…" on the popup menu (and Ctrl+L) runs: it asks the user, then sets or clears the
    // filter. Without one the popup offers no filter.
    void setFilterDialog(std::function<void(BrowseManager&)> dialog) { m_filterDialog = std::move(dialog); }
    // The list shows only what passes, from its first row; the window's title names the filter.
    void setFilter(Filter filter);
    void clearFilter();
    bool filtered() const { return m_filter.has_value(); }
    std::string filterDescription() const { return m_filter ? m_filter->description : std::string(); }
    // Rows brought into the file from a CSV file, offered on the popup menu when set.
    void setImport(std::function<void()> import) { m_import = std::move(import); }
    // The list's chart, opened by "Chart…" on the popup menu and by Ctrl+G; a list without one has neither.
    void setChart(std::function<void()> open);

    // Replaceable steps.
    virtual int chooseOrder(bool force);    // the order to use, from 1; the default keeps the current one
    virtual void resetFromView();           // reloads the visible page from the view
    virtual void primeRecord();             // prepares for an insert: the primary and joined buffers cleared
    virtual int askUpdate(int requestCode); // runs the update procedure
    virtual void readFigures() {}           // the figures shown with the list, read again from the file
    virtual void figuresAhead() {}          // their read sent ahead with the page's (KeyedFile::summaryAhead)

    bool takeEvent(WindowManager& manager) override;
    void showToolbar(runtime::Window& frame) override;
    bool takeToolbar(int control) override;

    // Operations.
    void open();
    void reset(); // chooses the order again and reloads from the view
    void display();
    // A read of the list's files that failed, told as the list tells its own: a file that went from the
    // folder by its own message, any other failure as a load error.
    void tellReadFailure(runtime::StorageResult failure);
    void refreshControls();
    const runtime::View::Row* highlighted() const { return m_page.highlighted(); }
    const BrowsePage& page() const { return m_page; }
    BrowsePage& page() { return m_page; }
    runtime::View& view() { return *m_view; }
    int order() const { return m_order; }
    void rowToRecord(); // the highlighted row's paired fields into the record buffers
    void select();      // selecting: the choice made, the window closes with ResponseCompleted
    void update(int requestCode);
    int thumb() const; // where the highlight lies between the first and the last key value, in percent
    void thumbTo(int percent);
    void stepLocate(char32_t character);
    void locate(const std::vector<runtime::FieldValue>& values);
    // Every row of the list, in its order and range: to a CSV file the user chooses, or printed as a report.
    void exportList();
    void printList();
    // Find (BrowseFind.cpp): the find window over the list (Ctrl+F), and the next or the previous entry
    // that holds its last text (F3, Shift+F3), the window opened when there is none yet.
    void openFind();
    void findAgain(bool forward);

    WindowManager& manager() { return *m_manager; }
    runtime::Window& window() { return m_manager->window(); }
    int list() const { return m_list; }

private:
    void buildView();
    void applyFilter(); // the filter's conditions into the view, made afresh
    void filterChanged();
    void move(int kind);
    bool reread();
    bool pressButton(int control);
    void popup(bool atHighlight);
    // One handler per kind of event that takeEvent passes on; true when the event goes no further.
    void takeSized();
    bool takeListEvent(const runtime::Event& e);
    void takeCharacter(char32_t character);
    void takeAlertKey(int key);
    void takeHeaderClick(int column);
    // The order whose key's first field is the column's (its pair's, of the primary file), 0 none;
    // with a tab only when tabbed.
    int orderOf(int column, bool tabbed) const;
    void showColumnOrders();
    bool takeAccepted(int control); // a button of the browse, or its locator entry completed
    runtime::FieldValue keyValue(const runtime::View::Row& row) const;
    std::vector<runtime::FieldValue> rowValues(const runtime::View::Row& row) const; // the paired fields
    std::function<int(const runtime::View::Row&)> percentThrough() const; // where a row lies, by the thumb's scale
    std::function<int(const runtime::Position&)> percentAt() const;       // the same, by a row's position
    std::vector<ExportColumn> exportColumns() const;
    std::vector<runtime::ListColumn> columns() const;
    std::vector<std::pair<int, int>> findFields() const; // the text columns, as (file, field)
    class KeyScale;
    // The key values of the order laid on a line, from its first to its last entry; nullopt when the
    // view is empty.
    std::optional<KeyScale> keyScale() const;
    // The scale as last read, kept until the files change or the view is built or reset again: the
    // first and the last entry cost two reads, which a server pays a round trip each for.
    struct KeptScale {
        bool read = false;
        std::shared_ptr<const KeyScale> scale; // null for an empty view
        std::uint64_t changes = 0;
    };
    mutable KeptScale m_keptScale;
    // Once the files have changed, the scale's two ends are read in the round trip of the page's read.
    void endsAhead();
    void sendEnds();                         // the scale's two ends sent ahead, whatever is kept
    std::optional<std::uint64_t> m_endsSent; // the files' changes they were sent ahead at
    const Order& currentOrder() const { return m_orders.at(static_cast<std::size_t>(m_order - 1)); }
    int firstKeyField() const;

    WindowManager* m_manager = nullptr;
    int m_list = 0;
    FileManager* m_primary = nullptr;
    struct Joined {
        FileManager* file;
        int key;
        std::vector<int> link;
    };
    std::vector<Joined> m_joins;
    std::vector<Order> m_orders;
    std::vector<Pair> m_pairs;
    std::unique_ptr<runtime::View> m_view;
    BrowsePage m_page;
    int m_order = 0;
    bool m_selecting = false;
    int m_selectButton = 0;
    bool m_hideSelect = false;
    int m_insert = 0, m_change = 0, m_delete = 0;
    bool m_toolbarTarget = false;
    int m_orderSheet = 0;
    std::function<int(int)> m_update;
    std::function<void()> m_chart;
    std::vector<std::pair<int, int>> m_figures;
    std::vector<ExportExtra> m_exportExtras;
    std::function<std::string()> m_scope;
    std::function<void(BrowseManager&)> m_filterDialog;
    std::optional<Filter> m_filter;
    std::string m_unfilteredTitle; // the window's title before a filter named itself in it
    std::function<void()> m_import;
    std::uint64_t m_figuresRead = ~std::uint64_t{0}; // the page's read the figures were read with
    std::uint64_t m_changesSeen = 0;                 // this process's changes to the files when last shown
    bool m_updating = false;
    // The reads of the list after a change went with the change's commit: the read of the page around
    // the record written sends nothing ahead again, which would drop their answers.
    bool m_sentWithCommit = false;
    bool m_freshlyRead = false; // the update has just read the page around its record
    std::uint64_t changes() const;
};

} // namespace framework
