// The program's start and end: the entry steps and the main routine.
#pragma once

// The main routine: sets up the error manager and the settings file, the dictionary, runs the frame,
// and tears everything down again in reverse order.
void MainRoutine();
// The whole program as the executable runs it: the window system, then the main routine on the
// program's first thread. Returns the exit status.
int ProgramEntry(int argc, char** argv);
