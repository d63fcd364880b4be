// SPDX-License-Identifier: GPL-3.0-or-later
// Naming the settings file; it is neither read nor written here.
#include "framework/SettingsFile.h"

namespace framework {

void SettingsFile::init(std::string fileName) {
    constexpr std::size_t kLongestName = 259;
    if (fileName.size() > kLongestName) {
        fileName.resize(kLongestName);
    }
    m_fileName = std::move(fileName);
}

} // namespace framework
