// SPDX-License-Identifier: GPL-3.0-or-later
// The ranged log browse: the log browse, read-only, whose first tab lists the entries completed
// within the range dates.
#pragma once

void BrowseLOGRange();
