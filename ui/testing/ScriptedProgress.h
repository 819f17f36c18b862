#pragma once
// Stands in for the real progress windows in tests: records each request and
// presses cancel once a task has asked `cancelAfter` times whether to go on.
// Installs itself while it lives.
#include <vector>

#include "ui/Progress.h"

namespace ui {

class ScriptedProgress : public ProgressWindows {
public:
    ScriptedProgress();
    ~ScriptedProgress() override;

    std::unique_ptr<ProgressWatch> watch(const ProgressRequest& request) override;

    // Negative: cancel is never pressed.
    long long cancelAfter = -1;

    std::vector<ProgressRequest> requests;
    long long asked = 0;     // keepGoing calls of all tasks so far
    int cancelled = 0;       // tasks told to stop
    int open = 0;            // watches alive now
};

}  // namespace ui
