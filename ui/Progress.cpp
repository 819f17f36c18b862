#include "ui/Progress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>

namespace ui {

namespace {

// Events are let through at most this often while the task runs.
constexpr qint64 kEventIntervalMs = 25;

class DialogWatch : public ProgressWatch {
public:
    explicit DialogWatch(const ProgressRequest& request) : request_(request) { started_.start(); }

    ~DialogWatch() override {
        if (dialog_) {
            dialog_->hide();
            QApplication::restoreOverrideCursor();
        }
    }

    bool keepGoing() override {
        if (!dialog_) {
            if (started_.elapsed() < request_.delayMs) return true;
            Show();
        }
        if (sinceEvents_.elapsed() >= kEventIntervalMs) {
            // The window is modal for the whole application: only it takes
            // input meanwhile, so nothing else can reach the database while
            // the statement is still running.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            sinceEvents_.start();
        }
        return !dialog_->wasCanceled();
    }

private:
    void Show() {
        dialog_ = std::make_unique<QProgressDialog>(request_.label, request_.cancelCaption, 0, 0, request_.parent);
        dialog_->setObjectName(QStringLiteral("ProgressDialog"));
        dialog_->setWindowTitle(request_.caption);
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        dialog_->show();
        // The busy cursor of the task would hide that the cancel button can be pressed.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        sinceEvents_.start();
    }

    ProgressRequest request_;
    QElapsedTimer started_;
    QElapsedTimer sinceEvents_;
    std::unique_ptr<QProgressDialog> dialog_;
};

class QtProgressWindows : public ProgressWindows {
public:
    std::unique_ptr<ProgressWatch> watch(const ProgressRequest& request) override {
        return std::make_unique<DialogWatch>(request);
    }
};

ProgressWindows* g_current = nullptr;

}  // namespace

ProgressWindows& currentProgressWindows() {
    static QtProgressWindows real;
    return g_current ? *g_current : real;
}

void setProgressWindows(ProgressWindows* windows) { g_current = windows; }

}  // namespace ui
