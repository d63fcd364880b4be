// SPDX-License-Identifier: GPL-3.0-or-later
// A power cut for the crash test: an engine file layer over the default one that keeps, for each file,
// what was written since its last sync, and at the cut puts every file back as it was at its last sync
// and ends the process at once, as a machine losing its power would leave the disk. Only the writes
// and truncations of the files count: the shared-memory index is memory, gone with the process, and
// made again from the journal by the next station to open the file. Creating, renaming and removing
// files are taken as done at once.
#pragma once

#include <cstdint>

namespace support {

// Makes the layer the engine's default, before the first connection opens. The power goes before the
// cutAt-th write, truncation or sync of any file (counted from 1); 0 never.
void installPowerCut(std::int64_t cutAt);

} // namespace support
