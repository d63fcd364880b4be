// The welcome window shown when the program starts.
#pragma once

void SplashWindow();
