// Must not build: the windows do not see the storage.
#include "storage/KeyedFile.h"
