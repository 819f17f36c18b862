#pragma once
// The progress window of a long task: it appears only once the task has run
// for a moment, and its cancel button asks the task to stop. The real window
// is Qt's; tests install a ScriptedProgress that presses cancel on cue.
#include <QString>
#include <memory>

class QWidget;

namespace ui {

struct ProgressRequest {
    QString caption;
    QString label;
    QString cancelCaption;
    int delayMs = 500;  // how long the task runs before the window appears
    QWidget* parent = nullptr;
};

// One task being watched; the window goes when this is destroyed.
class ProgressWatch {
public:
    virtual ~ProgressWatch() = default;
    // Called from inside the task, often. Shows the window once the delay has
    // passed and lets it take its clicks; false once cancel was pressed.
    virtual bool keepGoing() = 0;
};

class ProgressWindows {
public:
    virtual ~ProgressWindows() = default;
    virtual std::unique_ptr<ProgressWatch> watch(const ProgressRequest& request) = 0;
};

// The progress windows in force: the real ones unless a test installed its own.
ProgressWindows& currentProgressWindows();
void setProgressWindows(ProgressWindows* windows);  // nullptr restores the real ones

}  // namespace ui
