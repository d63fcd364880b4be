// SPDX-License-Identifier: GPL-3.0-or-later
// The buyer picker.
#pragma once

void SelectBUYER();
