// Must not build: the storage does not see the managers.
#include "framework/FileManager.h"
