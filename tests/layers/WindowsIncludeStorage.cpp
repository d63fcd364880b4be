// SPDX-License-Identifier: GPL-3.0-or-later
// Must not build: the windows do not see the storage.
#include "storage/KeyedFile.h"
