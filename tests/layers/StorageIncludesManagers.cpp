// SPDX-License-Identifier: GPL-3.0-or-later
// Must not build: the storage does not see the managers.
#include "framework/FileManager.h"
