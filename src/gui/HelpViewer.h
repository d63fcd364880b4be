// SPDX-License-Identifier: GPL-3.0-or-later
// The help viewer: the program's help topics (HTML in the resources under :/help/, one per help key,
// with index.html as the contents, using-help.html on using help and ListCommands.html on a list's
// popup menu), a list of them and a search.
#pragma once

#include <string>

namespace runtime {

// Shows the viewer for a help action of the Help menu or a window's help key.
void showHelpTopic(int action, const std::string& key);

} // namespace runtime
