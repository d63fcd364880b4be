// SPDX-License-Identifier: GPL-3.0-or-later
// The welcome window shown when the program starts.
#pragma once

void SplashWindow();
