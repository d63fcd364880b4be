// SPDX-License-Identifier: GPL-3.0-or-later
// Builds: each room sees its own headers and the core's.
#include "core/Date.h"
#include "gui/Window.h"
