// SPDX-License-Identifier: GPL-3.0-or-later
// Must not build: the core sees neither room above it.
#include "gui/Window.h"
#include "storage/View.h"
