// SPDX-License-Identifier: GPL-3.0-or-later
// The browse manager's filter: conditions that its view's every read carries, so that the page, the
// ends, the thumb, the locators, the figures and every row streamed out see only what passes; the
// window's title says which filter is on.
#include "framework/BrowseManager.h"

#include <utility>

namespace framework {

void BrowseManager::applyFilter() {
    if (m_view) {
        m_view->setConditions(m_filter ? m_filter->conditions() : std::vector<runtime::Condition>{});
    }
}

void BrowseManager::setFilter(Filter filter) {
    m_filter = std::move(filter);
    filterChanged();
}

void BrowseManager::clearFilter() {
    if (m_filter) {
        m_filter.reset();
        filterChanged();
    }
}

void BrowseManager::filterChanged() {
    auto& w = window();
    if (m_filter) {
        if (m_unfilteredTitle.empty()) {
            m_unfilteredTitle = w.title();
        }
        // The title is what a screen reader reads as the window's name, and what a printed list is headed by.
        w.setTitle(m_unfilteredTitle + " \u2014 Filter: " + m_filter->description);
    } else if (!m_unfilteredTitle.empty()) {
        w.setTitle(std::exchange(m_unfilteredTitle, std::string()));
    }
    if (!m_view) {
        return;
    }
    applyFilter();
    m_page.first();
    display();
    refreshControls();
}

} // namespace framework
