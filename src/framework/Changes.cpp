// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/Changes.h"

#include "core/Clock.h"
#include "gui/Application.h"
#include "storage/Database.h"
#include "storage/KeyedFile.h"

namespace framework {

void connectChangesToWindows() {
    runtime::KeyedFile::setChangeHandler(runtime::refreshWindows);
}

void disconnectChanges() {
    runtime::KeyedFile::setChangeHandler({});
}

ChangesElsewhere::ChangesElsewhere()
    : m_clock(&runtime::clock()), m_timer(m_clock->addTimer(Interval, [] {
          if (runtime::Database::instance().pollChangesElsewhere()) {
              runtime::refreshWindows();
          }
      })) {}

// A test's clock that has gone took its timers with it.
ChangesElsewhere::~ChangesElsewhere() {
    if (&runtime::clock() == m_clock) {
        m_clock->removeTimer(m_timer);
    }
}

} // namespace framework
