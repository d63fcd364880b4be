// SPDX-License-Identifier: GPL-3.0-or-later
// The settings-file manager: it knows the name of the program's settings file.
#pragma once

#include <string>

namespace framework {

class SettingsFile {
public:
    void init(std::string fileName);
    const std::string& fileName() const { return m_fileName; }

private:
    std::string m_fileName;
};

} // namespace framework
