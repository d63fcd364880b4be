// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start and end: the entry steps and the main routine.
#pragma once

// The main routine: sets up the error manager and the settings file, the dictionary, runs the frame,
// and tears everything down again in reverse order.
void MainRoutine();
// The whole program as the executable runs it: the window system, then the main routine on the
// program's first thread. Returns the exit status.
int ProgramEntry(int argc, char** argv);
// SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, Ctrl+C) end the program as File > Exit does,
// but without questions: every window closes, the newest first, a form's unsaved entry goes to the
// recovery file, the files are closed. ProgramEntry watches for them and, after the clean-up, ends
// the process by the same signal, so that its parent sees how it ended; a test that runs the main
// routine itself may watch for them too (runtime::unwatchEndSignals undoes it).
void WatchEndSignals();
