// SPDX-License-Identifier: GPL-3.0-or-later
// The buyer form.
#pragma once

void UpdateBUYER();
