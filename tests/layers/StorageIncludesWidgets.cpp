// SPDX-License-Identifier: GPL-3.0-or-later
// Must not build: the storage has no widgets.
#include <QWidget>
