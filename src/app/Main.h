// SPDX-License-Identifier: GPL-3.0-or-later
// The frame procedure.
#pragma once

void Main();
