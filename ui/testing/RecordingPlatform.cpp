#include "ui/testing/RecordingPlatform.h"

namespace ui {

RecordingPlatform::RecordingPlatform() : previous_(&CurrentPlatform()) { SetPlatform(this); }
RecordingPlatform::~RecordingPlatform() { SetPlatform(previous_); }

}  // namespace ui
