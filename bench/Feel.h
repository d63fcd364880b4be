// SPDX-License-Identifier: GPL-3.0-or-later
// What a user feels: the program itself on the offscreen platform, driven through its real widgets,
// timed from a key press or a click to the list painted again. Run in the folder of the files, in a
// process of its own so that its memory is the program's alone; prints a line per figure.
#pragma once

namespace bench {

int feelMain(int argc, char** argv);

} // namespace bench
