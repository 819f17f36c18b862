/*
 * Swaps itself in as the platform and later restores its predecessor, so instances must nest.
 */
#include "ui/testing/RecordingPlatform.h"

namespace ui {

RecordingPlatform::RecordingPlatform() : previous_(&currentPlatform()) { setPlatform(this); }
RecordingPlatform::~RecordingPlatform() { setPlatform(previous_); }

}  // namespace ui
