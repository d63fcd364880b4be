// SPDX-License-Identifier: GPL-3.0-or-later
// The power cut's file layer: each call goes to the default layer's file beneath, and each write and
// truncation first keeps the bytes it replaces, so that the file can be put back as its last sync left
// it. A file closed with writes not yet synced keeps a descriptor of the layer's own (never closed, so
// that the engine's locks on the file stay), by which it is put back at the cut.
#include "support/PowerCut.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace support {
namespace {

struct Undo {
    sqlite3_int64 offset;
    std::vector<char> bytes; // what lay there before the write
};

// One file by its name: its size at its last sync and what was written over since.
struct Track {
    sqlite3_int64 syncedSize = 0;
    std::vector<Undo> undo;
    sqlite3_file* open = nullptr; // the engine's handle beneath, while it is open
    int ownDescriptor = -1;
};

struct ShimFile {
    sqlite3_file base;
    Track* track;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_shim;
std::map<std::string, Track> g_files;
std::int64_t g_cutAt = 0;
std::int64_t g_events = 0;

sqlite3_file* real(sqlite3_file* file) {
    return reinterpret_cast<ShimFile*>(file)->real();
}

sqlite3_int64 sizeOf(sqlite3_file* real) {
    sqlite3_int64 size = 0;
    return real->pMethods->xFileSize(real, &size) == SQLITE_OK ? size : 0;
}

// Every file back as its last sync left it, then the end, with no chance to write anything more.
[[noreturn]] void cut() {
    for (auto& [name, track] : g_files) {
        for (auto undo = track.undo.rbegin(); undo != track.undo.rend(); ++undo) {
            const auto size = static_cast<int>(undo->bytes.size());
            if (track.ownDescriptor >= 0) {
                (void)!::pwrite(track.ownDescriptor, undo->bytes.data(), undo->bytes.size(), undo->offset);
            } else if (track.open) {
                track.open->pMethods->xWrite(track.open, undo->bytes.data(), size, undo->offset);
            }
        }
        if (track.ownDescriptor >= 0) {
            (void)!::ftruncate(track.ownDescriptor, track.syncedSize);
        } else if (track.open) {
            track.open->pMethods->xTruncate(track.open, track.syncedSize);
        }
    }
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

void event() {
    if (g_cutAt > 0 && ++g_events >= g_cutAt) {
        cut();
    }
}

// The bytes from offset on that a write of amount bytes, or a truncation, is about to replace.
void keep(ShimFile* file, sqlite3_int64 offset, sqlite3_int64 amount) {
    if (!file->track) {
        return;
    }
    const sqlite3_int64 size = sizeOf(file->real());
    const sqlite3_int64 end = std::min(size, offset + amount);
    if (offset >= end) {
        return;
    }
    Undo undo{offset, std::vector<char>(static_cast<std::size_t>(end - offset))};
    file->real()->pMethods->xRead(file->real(), undo.bytes.data(), static_cast<int>(undo.bytes.size()), offset);
    file->track->undo.push_back(std::move(undo));
}

int shimClose(sqlite3_file* file) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    if (!shim->track) {
        return shim->real()->pMethods->xClose(shim->real());
    }
    Track& track = *shim->track;
    if (!track.undo.empty() && track.ownDescriptor < 0) {
        for (auto& [name, candidate] : g_files) {
            if (&candidate == &track) {
                track.ownDescriptor = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
            }
        }
    }
    track.open = nullptr;
    return shim->real()->pMethods->xClose(shim->real());
}

int shimRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xRead(real(file), data, amount, offset);
}

int shimWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    event();
    keep(reinterpret_cast<ShimFile*>(file), offset, amount);
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}

int shimTruncate(sqlite3_file* file, sqlite3_int64 size) {
    event();
    keep(reinterpret_cast<ShimFile*>(file), size, sizeOf(real(file)));
    return real(file)->pMethods->xTruncate(real(file), size);
}

int shimSync(sqlite3_file* file, int flags) {
    event();
    const int rc = real(file)->pMethods->xSync(real(file), flags);
    if (Track* track = reinterpret_cast<ShimFile*>(file)->track; rc == SQLITE_OK && track) {
        track->undo.clear();
        track->syncedSize = sizeOf(real(file));
    }
    return rc;
}

int shimFileSize(sqlite3_file* file, sqlite3_int64* size) {
    return real(file)->pMethods->xFileSize(real(file), size);
}
int shimLock(sqlite3_file* file, int lock) {
    return real(file)->pMethods->xLock(real(file), lock);
}
int shimUnlock(sqlite3_file* file, int lock) {
    return real(file)->pMethods->xUnlock(real(file), lock);
}
int shimCheckReservedLock(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int shimFileControl(sqlite3_file* file, int op, void* arg) {
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int shimSectorSize(sqlite3_file* file) {
    return real(file)->pMethods->xSectorSize(real(file));
}
int shimDeviceCharacteristics(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int shimShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int shimShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* file) {
    real(file)->pMethods->xShmBarrier(real(file));
}
int shimShmUnmap(sqlite3_file* file, int deleteFlag) {
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}
// No memory-mapped reads: every page comes through xRead, as the journal's do.
int shimFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
}
int shimUnfetch(sqlite3_file*, sqlite3_int64, void*) {
    return SQLITE_OK;
}

const sqlite3_io_methods g_methods = {
    3,
    shimClose,
    shimRead,
    shimWrite,
    shimTruncate,
    shimSync,
    shimFileSize,
    shimLock,
    shimUnlock,
    shimCheckReservedLock,
    shimFileControl,
    shimSectorSize,
    shimDeviceCharacteristics,
    shimShmMap,
    shimShmLock,
    shimShmBarrier,
    shimShmUnmap,
    shimFetch,
    shimUnfetch,
};

int shimOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    const int rc = g_real->xOpen(g_real, name, shim->real(), flags, outFlags);
    file->pMethods = nullptr;
    if (shim->real()->pMethods == nullptr) {
        return rc;
    }
    // A temporary file of the engine's own (no name) outlives the process in no case: it has no track.
    shim->track = nullptr;
    // Nor does a read-only one, such as the damage check's on a thread of its own: it writes nothing, and
    // leaves the tracks to the station's own connection alone.
    if (name != nullptr && (flags & SQLITE_OPEN_READONLY) == 0) {
        Track& track = g_files[name];
        if (track.undo.empty()) {
            track.syncedSize = sizeOf(shim->real());
        }
        track.open = shim->real();
        shim->track = &track;
    }
    file->pMethods = &g_methods;
    return rc;
}

int shimDelete(sqlite3_vfs*, const char* name, int syncDirectory) {
    event();
    if (const auto found = g_files.find(name); found != g_files.end()) {
        if (found->second.open) {
            found->second.undo.clear(); // gone all the same; its handle still points at the track
        } else {
            g_files.erase(found);
        }
    }
    return g_real->xDelete(g_real, name, syncDirectory);
}

} // namespace

void installPowerCut(std::int64_t cutAt) {
    g_cutAt = cutAt;
    sqlite3_initialize();
    g_real = sqlite3_vfs_find(nullptr);
    g_shim = *g_real;
    g_shim.pNext = nullptr;
    g_shim.zName = "tovask-power-cut";
    g_shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_real->szOsFile;
    g_shim.xOpen = shimOpen;
    g_shim.xDelete = shimDelete;
    sqlite3_vfs_register(&g_shim, 1);
}

} // namespace support
