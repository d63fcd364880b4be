// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery file and the offer at start.
#include "app/Recovery.h"

#include "buyer/UpdateBUYER.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "log/UpdateLOG.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>

namespace {

namespace msg {
constexpr int RecoverEntry = 45;
}

// The forms an entry can be put back into, by the help topic of their definition.
const struct {
    const char* form;
    void (*procedure)();
} kForms[] = {
    {"UpdateLOG", UpdateLOG},
    {"UpdateBUYER", UpdateBUYER},
};

QJsonArray readEntries() {
    QFile file(kRecoveryFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object().value("entries").toArray();
}

// The whole file anew, or no file when no entry is left.
void writeEntries(const QJsonArray& entries) {
    if (entries.isEmpty()) {
        QFile::remove(kRecoveryFile);
        return;
    }
    QJsonObject root;
    root["about"] = "Entries that were not saved when Tovask was ended by the system. The next start offers to "
                    "put each back into its form.";
    root["entries"] = entries;
    QSaveFile file(kRecoveryFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 ||
        !file.commit()) {
        // At the end of the program there is nobody left to ask.
        std::fprintf(stderr, "%s: %s\n", kRecoveryFile, file.errorString().toLocal8Bit().constData());
    }
}

QJsonObject toJson(const framework::UnsavedEntry& entry) {
    QJsonArray fields;
    for (const auto& [use, text] : entry.fields) {
        fields.append(QJsonObject{{"use", QString::fromStdString(use)}, {"text", QString::fromStdString(text)}});
    }
    QJsonObject object{
        {"form", QString::fromStdString(entry.form)},
        {"title", QString::fromStdString(entry.title)},
        {"request", entry.request == framework::request::Change ? "change" : "insert"},
        {"kept", QDateTime::currentDateTime().toString(Qt::ISODate)},
        {"fields", fields},
    };
    if (entry.request == framework::request::Change) {
        object["record"] = static_cast<qint64>(entry.record);
    }
    return object;
}

framework::UnsavedEntry fromJson(const QJsonObject& object) {
    framework::UnsavedEntry entry;
    entry.form = object.value("form").toString().toStdString();
    entry.title = object.value("title").toString().toStdString();
    entry.request =
        object.value("request").toString() == "change" ? framework::request::Change : framework::request::Insert;
    entry.record = object.value("record").toInteger();
    for (const auto& field : object.value("fields").toArray()) {
        entry.fields.emplace_back(field.toObject().value("use").toString().toStdString(),
                                  field.toObject().value("text").toString().toStdString());
    }
    return entry;
}

} // namespace

void KeepUnsavedEntry(const framework::UnsavedEntry& entry) {
    // Entries still waiting to be offered stay in the file.
    QJsonArray entries = readEntries();
    entries.append(toJson(entry));
    writeEntries(entries);
}

bool HasUnsavedEntries() {
    return QFile::exists(kRecoveryFile);
}

void OfferUnsavedEntries() {
    for (QJsonArray entries = readEntries(); !entries.isEmpty(); entries = readEntries()) {
        if (framework::WindowManager::closingDownWithoutQuestions()) {
            return;
        }
        const framework::UnsavedEntry entry = fromJson(entries.first().toObject());
        const bool yes = ErrorManager.raise(msg::RecoverEntry, entry.title) == framework::level::GoAhead;
        if (framework::WindowManager::closingDownWithoutQuestions()) {
            return; // the program is ending again, unanswered: the entries stay for the next start
        }
        entries.removeFirst();
        writeEntries(entries);
        if (!yes) {
            continue;
        }
        for (const auto& form : kForms) {
            if (entry.form == form.form) {
                framework::FormManager::putBackNext(entry);
                PendingRequest = static_cast<std::uint8_t>(entry.request);
                form.procedure();
                framework::FormManager::putBackNext(std::nullopt); // a form that did not open
                break;
            }
        }
    }
}
