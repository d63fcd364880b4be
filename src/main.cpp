// SPDX-License-Identifier: GPL-3.0-or-later
// tovask: the program. Everything it does starts in the application layer.
#include "app/Program.h"

int main(int argc, char** argv) {
    return ProgramEntry(argc, argv);
}
