// SPDX-License-Identifier: GPL-3.0-or-later
// The program's messages, in their stored order.
#pragma once

#include "framework/ErrorManager.h"

#include <vector>

std::vector<framework::Message> messageTable();
