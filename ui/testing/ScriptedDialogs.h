#pragma once
#include <deque>
#include <string>
#include <vector>

#include "ui/Messages.h"

namespace ui {

// Stands in for the real dialogs in tests: records what would have been shown
// and answers from queues. An empty queue answers Yes/OK, Cancel for a save
// or open dialog and the empty text for the password prompt. Installs itself while it lives.
class ScriptedDialogs : public Dialogs {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    Button showBox(const Box& box) override;
    std::optional<QString> askSaveFileName(const SaveRequest& request) override;
    // Answers from the same queue of file names as the save dialog.
    std::optional<QString> askOpenFileName(const OpenRequest& request) override;
    std::string askPassword(const QString& caption, const QString& label, int maxBytes) override;

    std::deque<Button> answers;
    std::deque<std::optional<QString>> fileNames;
    std::deque<std::string> passwords;

    std::vector<Box> boxes;
    std::vector<SaveRequest> saveRequests;
    std::vector<OpenRequest> openRequests;
    struct Prompt { QString caption; QString label; int maxBytes; };
    std::vector<Prompt> prompts;

    // Texts of the boxes shown so far, in order.
    QStringList texts() const;
    void clear();

private:
    std::optional<QString> nextFileName();

    Dialogs* previous_;
};

}  // namespace ui
