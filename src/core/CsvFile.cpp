// SPDX-License-Identifier: GPL-3.0-or-later
// Writing CSV files.
#include "core/CsvFile.h"

#include <QSaveFile>

namespace runtime {
namespace {
// Records are handed to the file in large writes: a write costs a call into the kernel whatever its size.
constexpr std::size_t kFlushAt = 1 << 20;

bool guardedFirst(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r' || c == '\'';
}
} // namespace

namespace csv {

bool needsGuard(std::string_view text) {
    return !text.empty() && guardedFirst(text.front());
}

std::string guarded(std::string_view text) {
    return needsGuard(text) ? "'" + std::string(text) : std::string(text);
}

std::string_view unguarded(std::string_view text) {
    return text.size() >= 2 && text.front() == '\'' && guardedFirst(text[1]) ? text.substr(1) : text;
}

void appendField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (std::size_t at = 0;;) {
        const auto quote = field.find('"', at);
        out += field.substr(at, quote == std::string_view::npos ? quote : quote + 1 - at);
        if (quote == std::string_view::npos) {
            break;
        }
        out += '"';
        at = quote + 1;
    }
    out += '"';
}

} // namespace csv

CsvFile::CsvFile(const std::string& path) : m_file(std::make_unique<QSaveFile>(QString::fromStdString(path))) {}

CsvFile::~CsvFile() {
    if (m_file->isOpen()) {
        m_file->cancelWriting();
    }
}

bool CsvFile::open() {
    if (!m_file->open(QIODevice::WriteOnly)) {
        return false;
    }
    m_pending.reserve(kFlushAt + (1 << 16));
    m_pending = csv::byteOrderMark;
    return true;
}

std::string CsvFile::record(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) {
            line += ',';
        }
        // A record of one empty field is quoted: an empty line is a record that many readers skip.
        if (fields.size() == 1 && fields[i].empty()) {
            line += "\"\"";
        } else {
            csv::appendField(line, fields[i]);
        }
    }
    line += "\r\n";
    return line;
}

void CsvFile::write(const std::vector<std::string>& fields) {
    for (const auto& value : fields) {
        field(value);
    }
    endRecord();
}

void CsvFile::field(std::string_view value) {
    if (m_fields++) {
        m_pending += ',';
    }
    csv::appendField(m_pending, value);
    m_lastEmpty = value.empty();
}

void CsvFile::text(std::string_view value) {
    if (!csv::needsGuard(value)) {
        field(value);
        return;
    }
    field(csv::guarded(value)); // the guard inside the quotes, when the value needs them
}

void CsvFile::endRecord() {
    if (m_fields == 1 && m_lastEmpty) {
        m_pending += "\"\""; // as record() writes a record of one empty field
    }
    m_pending += "\r\n";
    m_fields = 0;
    flushIfFull();
}

void CsvFile::flushIfFull() {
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
