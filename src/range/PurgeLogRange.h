// SPDX-License-Identifier: GPL-3.0-or-later
// The purge: removes from the log every entry completed within a range of dates.
#pragma once

void PurgeLogRange();
