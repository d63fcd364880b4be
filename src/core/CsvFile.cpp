// SPDX-License-Identifier: GPL-3.0-or-later
// Writing CSV files.
#include "core/CsvFile.h"

#include <QSaveFile>

namespace runtime {
namespace {
constexpr std::size_t kFlushAt = 1 << 16;
}

CsvFile::CsvFile(const std::string& path) : m_file(std::make_unique<QSaveFile>(QString::fromStdString(path))) {}

CsvFile::~CsvFile() {
    if (m_file->isOpen()) {
        m_file->cancelWriting();
    }
}

bool CsvFile::open() {
    return m_file->open(QIODevice::WriteOnly);
}

std::string CsvFile::record(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) {
            line += ',';
        }
        const std::string& field = fields[i];
        // A record of one empty field is quoted: an empty line is a record that many readers skip.
        const bool alone = fields.size() == 1 && field.empty();
        if (!alone && field.find_first_of(",\"\r\n") == std::string::npos) {
            line += field;
            continue;
        }
        line += '"';
        for (char c : field) {
            if (c == '"') {
                line += '"';
            }
            line += c;
        }
        line += '"';
    }
    line += "\r\n";
    return line;
}

void CsvFile::write(const std::vector<std::string>& fields) {
    m_pending += record(fields);
    if (m_pending.size() >= kFlushAt) {
        m_file->write(m_pending.data(), static_cast<qint64>(m_pending.size()));
        m_pending.clear();
    }
}

bool CsvFile::commit() {
    if (!m_pending.empty()) {
        m_file->write(m_pending.data(), static_cast<qint64>(m_pending.size()));
        m_pending.clear();
    }
    return m_file->commit();
}

std::string CsvFile::error() const {
    return m_file->errorString().toStdString();
}

} // namespace runtime
