// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery file: the entries that forms held unsaved when the system ended the program (a logout,
// a closed terminal, Ctrl+C), kept in the data folder as readable JSON until the next start offers
// them back. Nothing in it is ever written to a record file without the user's OK in the form.
#pragma once

#include "framework/FormManager.h"

inline constexpr const char* kRecoveryFile = "tovask-recovery.json";

// Adds the entry to the recovery file.
void KeepUnsavedEntry(const framework::UnsavedEntry& entry);
bool HasUnsavedEntries();
// Each kept entry in turn: "Recover Unsaved Entry" asks; Yes opens its form with the entry put back,
// for the user to complete with OK or to cancel; No drops it. An entry leaves the file once answered,
// and the file goes with its last. Runs on a thread of its own.
void OfferUnsavedEntries();
