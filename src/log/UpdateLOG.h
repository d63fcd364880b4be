// SPDX-License-Identifier: GPL-3.0-or-later
// The log form.
#pragma once

void UpdateLOG();
