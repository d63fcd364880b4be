// The browse manager's scroll steps and locators: where the thumb stands for the highlighted key
// value, where a drag of the thumb goes, and the step and entry locators.
#include "framework/BrowseManager.h"

#include <algorithm>
#include <cctype>

namespace framework {

using runtime::FieldValue;
using runtime::Seek;

runtime::FieldValue BrowseManager::keyValue(const runtime::View::Row& row) const {
    const auto& field = m_primary->layout().fields.at(static_cast<std::size_t>(firstKeyField()));
    return runtime::fieldValue(field, row.records.at(0));
}

// The alphabetic step places a text by its first four characters, case ignored.
double BrowseManager::scalar(const FieldValue& value) const {
    if (std::holds_alternative<std::int64_t>(value)) {
        return static_cast<double>(std::get<std::int64_t>(value));
    }
    const auto& text = std::get<std::string>(value);
    double number = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const unsigned char c =
            i < text.size() ? static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(text[i]))) : 0;
        number = number * 256 + c;
    }
    return number;
}

FieldValue BrowseManager::fromScalar(double value) const {
    if (currentOrder().step == Step::Numeric ||
        m_primary->layout().fields.at(static_cast<std::size_t>(firstKeyField())).kind != runtime::FieldKind::Text) {
        return static_cast<std::int64_t>(value);
    }
    auto number = static_cast<std::uint32_t>(value);
    std::string text(4, '\0');
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = static_cast<char>(number & 0xFF);
        number >>= 8;
    }
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

int BrowseManager::thumb() const {
    const auto* row = m_page.highlighted();
    if (!row) {
        return 0;
    }
    const auto first = m_view->read(Seek::first(), 1);
    const auto last = m_view->read(Seek::last(), 1);
    if (first.empty() || last.empty()) {
        return 0;
    }
    const double low = scalar(keyValue(first.front())), high = scalar(keyValue(last.front()));
    if (low == high) {
        return 50;
    }
    const auto percent = static_cast<long long>((scalar(keyValue(*row)) - low) * 100 / (high - low));
    return percent <= 0 ? 1 : static_cast<int>(std::min<long long>(percent, 100));
}

void BrowseManager::thumbTo(int percent) {
    if (percent <= 1) {
        m_page.first();
    } else if (percent >= 100) {
        m_page.last();
    } else {
        const auto first = m_view->read(Seek::first(), 1);
        const auto last = m_view->read(Seek::last(), 1);
        if (first.empty()) {
            return;
        }
        const double low = scalar(keyValue(first.front())), high = scalar(keyValue(last.front()));
        double target = low + (high - low) * percent / 100;
        if (currentOrder().step == Step::Numeric) {
            const auto lowNumber = static_cast<long long>(low), highNumber = static_cast<long long>(high);
            target = static_cast<double>(lowNumber + (highNumber - lowNumber) * percent / 100);
        }
        m_page.fillAround(Seek::atOrAfterValues({fromScalar(target)}), 0);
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
        if (!shown.empty() && fold(static_cast<unsigned char>(shown.front())) == fold(character)) {
            display();
            refreshControls();
            return;
        }
    }
    FieldValue start;
    if (field.kind == runtime::FieldKind::Text) {
        start = std::string(1, static_cast<char>(character));
    } else {
        start = std::int64_t{character >= '0' && character <= '9' ? static_cast<int>(character - '0') : 0};
    }
    runtime::setFieldValue(field, m_primary->buffer(), start);
    locate({start});
}

} // namespace framework
