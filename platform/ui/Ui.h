// The headless window system: what the framework expects of a window system
// (handles, window classes and procedures, message records, per-thread queues,
// timers, input state, message boxes, monitors, preferences), without a display.
// Each area has its own header, and a source that needs one area includes only that
// header (the framework's core sees points and rectangles through Geometry.h alone);
// this header brings every area. The test hooks are in TestHooks.h, which it does
// not include.
#pragma once

#include "platform/ui/Activation.h"
#include "platform/ui/Cursors.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Handles.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/Preferences.h"
#include "platform/ui/SystemSettings.h"
#include "platform/ui/WindowGeometry.h"
#include "platform/ui/Windows.h"
