/*
 * Hands out watches that show no window but count their keepGoing calls and refuse on cue. Watches
 * update the counters of their ScriptedProgress by reference, so it must outlive them.
 */
#include "ui/testing/ScriptedProgress.h"

namespace ui {

namespace {

class ScriptedWatch : public ProgressWatch {
public:
    explicit ScriptedWatch(ScriptedProgress& owner) : owner_(owner) { ++owner_.open; }
    ~ScriptedWatch() override { --owner_.open; }

    bool keepGoing() override {
        ++owner_.asked;
        ++asked_;
        if (stopped_) return false;
        // With cancelAfter at 2, a watch lets two calls pass and stops at the third; a negative
        // value never cancels.
        if (owner_.cancelAfter >= 0 && asked_ > owner_.cancelAfter) {
            stopped_ = true;
            ++owner_.cancelled;
            return false;
        }
        return true;
    }

private:
    ScriptedProgress& owner_;
    long long asked_ = 0;
    bool stopped_ = false;
};

}  // namespace

ScriptedProgress::ScriptedProgress() { setProgressWindows(this); }

ScriptedProgress::~ScriptedProgress() { setProgressWindows(nullptr); }

std::unique_ptr<ProgressWatch> ScriptedProgress::watch(const ProgressRequest& request) {
    requests.push_back(request);
    return std::make_unique<ScriptedWatch>(*this);
}

}  // namespace ui
