// SPDX-License-Identifier: GPL-3.0-or-later
// The buyer browse.
#pragma once

void BrowseBUYER();
