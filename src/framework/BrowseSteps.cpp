// SPDX-License-Identifier: GPL-3.0-or-later
// The browse manager's scroll steps and locators: where the thumb stands for the highlighted key
// value, where a drag of the thumb goes, and the step and entry locators.
#include "framework/BrowseManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace framework {

using runtime::FieldValue;
using runtime::Seek;

runtime::FieldValue BrowseManager::keyValue(const runtime::View::Row& row) const {
    const auto& field = m_primary->layout().fields.at(static_cast<std::size_t>(firstKeyField()));
    return runtime::fieldValue(field, row.records.at(0));
}

// The thumb lays the key values of the order on a line from the first entry's to the last's. Numbers
// lie at their values. Texts lie by their characters after the prefix that the first and the last
// key share, read as the digits of a number whose every place counts only the characters that the two
// keys use there (digits, letters, or any), case ignored, so that R99-0001 to R99-0050 spread over the
// whole line as 1 to 50 do. When the order starts with empty values (a date not given, a blank text)
// the line starts at the first value given, and the empty ones stand at its start.
class BrowseManager::KeyScale {
public:
    KeyScale(FieldValue first, const FieldValue& last, bool emptyFirst)
        : m_text(std::holds_alternative<std::string>(first)), m_emptyFirst(emptyFirst) {
        if (!m_text) {
            m_low = static_cast<double>(std::get<std::int64_t>(first));
            m_high = static_cast<double>(std::get<std::int64_t>(last));
            return;
        }
        const std::string low = folded(std::get<std::string>(first)), high = folded(std::get<std::string>(last));
        std::size_t common = 0;
        while (common < low.size() && common < high.size() && low[common] == high[common]) {
            ++common;
        }
        m_prefix = low.substr(0, common);
        // Places while the number stays exact in a double.
        double size = 1;
        for (std::size_t i = common; m_places.size() < 12; ++i) {
            // Past the end of both keys, a place is read as the one before it.
            const bool past = at(low, i) < 0 && at(high, i) < 0;
            const Place place = past && !m_places.empty() ? m_places.back() : placeOf(at(low, i), at(high, i));
            if (size * place.base > 4e15) {
                break;
            }
            size *= place.base;
            m_places.push_back(place);
        }
        m_low = of(first);
        m_high = of(last);
    }

    bool flat() const { return m_high <= m_low; }

    double of(const FieldValue& value) const {
        if (!m_text) {
            return static_cast<double>(std::get<std::int64_t>(value));
        }
        const std::string text = folded(std::get<std::string>(value));
        const std::size_t common = std::min(text.size(), m_prefix.size());
        const int order = text.compare(0, common, m_prefix, 0, common);
        if (order < 0 || (order == 0 && text.size() < m_prefix.size())) {
            return -1; // before the line
        }
        if (order > 0) {
            return 4e15; // after it
        }
        double number = 0;
        bool ended = false;
        for (std::size_t i = 0; i < m_places.size(); ++i) {
            const int c = ended ? -1 : at(text, m_prefix.size() + i);
            ended = c < 0;
            number = number * m_places[i].base + m_places[i].index(c);
        }
        return number;
    }

    // Percent from 1 to 100; 50 when the first and the last key are the same.
    int percent(const FieldValue& value) const {
        if (m_emptyFirst && isEmpty(value)) {
            return 1;
        }
        if (flat()) {
            return 50;
        }
        const double share = (of(value) - m_low) * 100 / (m_high - m_low);
        return std::clamp(static_cast<int>(share), 1, 100);
    }

    FieldValue at(int percent) const {
        const double target = m_low + (m_high - m_low) * percent / 100;
        if (!m_text) {
            const auto low = static_cast<long long>(m_low), high = static_cast<long long>(m_high);
            return static_cast<std::int64_t>(low + (high - low) * percent / 100);
        }
        std::vector<int> indexes(m_places.size());
        double rest = std::floor(target);
        for (std::size_t i = m_places.size(); i-- > 0;) {
            const double base = m_places[i].base;
            indexes[i] = static_cast<int>(rest - std::floor(rest / base) * base);
            rest = std::floor(rest / base);
        }
        // A place of any character ends the text before a byte past ASCII: alone, such a byte is no
        // character of UTF-8, and a server refuses it as a value.
        std::string text = m_prefix;
        for (std::size_t i = 0; i < m_places.size() && indexes[i] > 0; ++i) {
            const int c = m_places[i].first + indexes[i] - 1;
            if (c >= 0x80) {
                break;
            }
            text += static_cast<char>(c);
        }
        return text;
    }

    static bool isEmpty(const FieldValue& value) {
        return std::holds_alternative<std::string>(value) ? std::get<std::string>(value).empty()
                                                          : std::get<std::int64_t>(value) == 0;
    }

private:
    // One place of the number: index 0 for "no character left", then its characters in order.
    struct Place {
        int first = 0, last = 255;
        double base = 257;
        int index(int c) const { return c < 0 ? 0 : std::clamp(c, first - 1, last) - first + 1; }
    };
    static Place placeOf(int low, int high) {
        const auto within = [&](int from, int to) {
            return (low >= 0 || high >= 0) && (low < 0 || (low >= from && low <= to)) &&
                   (high < 0 || (high >= from && high <= to));
        };
        if (within('0', '9')) {
            return {'0', '9', 11};
        }
        if (within('a', 'z')) {
            return {'a', 'z', 27};
        }
        return {};
    }
    static std::string folded(std::string text) {
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    }
    static int at(const std::string& text, std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : -1;
    }

    bool m_text;
    bool m_emptyFirst;
    std::string m_prefix;
    std::vector<Place> m_places;
    double m_low = 0, m_high = 0;
};

std::optional<BrowseManager::KeyScale> BrowseManager::keyScale() const {
    if (m_keptScale.read && m_keptScale.changes == changes()) {
        return m_keptScale.scale ? std::optional<KeyScale>(*m_keptScale.scale) : std::nullopt;
    }
    m_keptScale = {};
    if (m_endsSent != changes()) {
        m_view->sendAhead(Seek::last(), 1); // both ends in one round trip
    }
    auto first = m_view->read(Seek::first(), 1);
    bool failed = static_cast<bool>(m_view->error());
    const auto last = m_view->read(Seek::last(), 1);
    failed = failed || m_view->error();
    if (first.empty() || last.empty()) {
        // A view that could not be read is asked again at the next move.
        m_keptScale.read = !failed;
        m_keptScale.changes = changes();
        return std::nullopt;
    }
    FieldValue low = keyValue(first.front());
    const FieldValue high = keyValue(last.front());
    const bool emptyFirst = KeyScale::isEmpty(low) && !KeyScale::isEmpty(high);
    if (emptyFirst) {
        const FieldValue given =
            std::holds_alternative<std::string>(low) ? FieldValue{std::string(1, '\x01')} : FieldValue{std::int64_t{1}};
        first = m_view->read(Seek::atOrAfterValues({given}), 1);
        if (!first.empty()) {
            low = keyValue(first.front());
        }
        failed = failed || m_view->error();
    }
    m_keptScale = {!failed, std::make_shared<const KeyScale>(low, high, emptyFirst), changes()};
    return *m_keptScale.scale;
}

void BrowseManager::endsAhead() {
    if (m_keptScale.read && m_keptScale.changes == changes()) {
        return;
    }
    sendEnds();
    m_endsSent = changes();
}

void BrowseManager::sendEnds() {
    m_view->sendAhead(Seek::first(), 1);
    m_view->sendAhead(Seek::last(), 1);
}

std::function<int(const runtime::View::Row&)> BrowseManager::percentThrough() const {
    auto scale = keyScale();
    if (!scale) {
        return [](const runtime::View::Row&) {
            return 0;
        };
    }
    return [this, scale = std::move(*scale)](const runtime::View::Row& row) {
        return scale.percent(keyValue(row));
    };
}

int BrowseManager::thumb() const {
    const auto* row = m_page.highlighted();
    if (!row) {
        return 0;
    }
    const auto scale = keyScale();
    return scale ? scale->percent(keyValue(*row)) : 0;
}

void BrowseManager::thumbTo(int percent) {
    if (percent <= 1) {
        m_page.first();
    } else if (percent >= 100) {
        m_page.last();
    } else {
        const auto scale = keyScale();
        if (!scale) {
            return;
        }
        m_page.fillAround(Seek::atOrAfterValues({scale->at(percent)}), 0);
    }
    display();
    refreshControls();
}

void BrowseManager::locate(const std::vector<FieldValue>& values) {
    m_page.fillAround(Seek::atOrAfterValues(values), 0);
    display();
    refreshControls();
}

void BrowseManager::stepLocate(char32_t character) {
    const Order& order = currentOrder();
    const int fieldIndex = order.field >= 0 ? order.field : firstKeyField();
    const auto& field = m_primary->layout().fields.at(static_cast<std::size_t>(fieldIndex));
    const auto fold = [&](char32_t c) {
        return order.ignoreCase && c < 128 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c;
    };
    if (!m_page.empty()) {
        m_page.down();
        rowToRecord();
        const FieldValue value = runtime::fieldValue(field, m_page.highlighted()->records.at(0));
        const std::string shown = std::holds_alternative<std::int64_t>(value)
                                      ? std::to_string(std::get<std::int64_t>(value))
                                      : std::get<std::string>(value);
        if (!shown.empty() && fold(runtime::utf8::first(shown)) == fold(character)) {
            display();
            refreshControls();
            return;
        }
    }
    FieldValue start;
    if (field.kind == runtime::FieldKind::Text) {
        start = runtime::utf8::encode(character);
    } else {
        start = std::int64_t{character >= '0' && character <= '9' ? static_cast<int>(character - '0') : 0};
    }
    runtime::setFieldValue(field, m_primary->buffer(), start);
    locate({start});
}

} // namespace framework
