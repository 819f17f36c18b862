/*
 * Each request is recorded first and then answered from the front of a queue, so a test fills the
 * queues beforehand and reads the records afterwards. Open and save dialogs share one queue
 * through nextFileName. Construction and destruction swap the installed dialogs, so instances must
 * be destroyed in reverse order.
 */
#include "ui/testing/ScriptedDialogs.h"

namespace ui {

ScriptedDialogs::ScriptedDialogs() : previous_(&currentDialogs()) { setDialogs(this); }

ScriptedDialogs::~ScriptedDialogs() { setDialogs(previous_); }

Button ScriptedDialogs::showBox(const Box& box) {
    boxes.push_back(box);
    // A box without a Yes button gets Ok, whatever buttons it does offer.
    if (answers.empty()) return box.buttons.contains(Button::Yes) ? Button::Yes : Button::Ok;
    const Button answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::askOpenFileName(const OpenRequest& request) {
    openRequests.push_back(request);
    return nextFileName();
}

std::optional<QString> ScriptedDialogs::askSaveFileName(const SaveRequest& request) {
    saveRequests.push_back(request);
    return nextFileName();
}

std::optional<QString> ScriptedDialogs::nextFileName() {
    // An empty queue and a queued nullopt both read as cancelled, but the queued one is used up.
    if (fileNames.empty()) return std::nullopt;
    // Taken apart into "cancelled" and the name: GCC 12 cannot follow a copy
    // of the whole optional<QString> and warns (-Wmaybe-uninitialized).
    const bool chosen = fileNames.front().has_value();
    QString name = chosen ? std::move(*fileNames.front()) : QString();
    fileNames.pop_front();
    if (!chosen) return std::nullopt;
    return std::optional<QString>(std::move(name));
}

std::string ScriptedDialogs::askPassword(const QString& caption, const QString& label, int maxBytes) {
    prompts.push_back({caption, label, maxBytes});
    if (passwords.empty()) return {};
    std::string password = passwords.front();
    passwords.pop_front();
    return password;
}

QStringList ScriptedDialogs::texts() const {
    QStringList texts;
    for (const auto& box : boxes) texts << box.text;
    return texts;
}

// Forgets the records only; queued answers, file names and passwords stay for later calls.
void ScriptedDialogs::clear() {
    boxes.clear();
    saveRequests.clear();
    openRequests.clear();
    prompts.clear();
}

}  // namespace ui
