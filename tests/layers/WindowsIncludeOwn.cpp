// Builds: each room sees its own headers and the core's.
#include "core/Date.h"
#include "gui/Window.h"
