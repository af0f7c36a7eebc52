// What the window system offers the drawing layer above it (platform/gdi), and all it
// offers: the handle table the drawing layer's objects share with windows and the lock
// that guards it, what painting needs of a window, and the hook tables through which the
// window system's painting, edit control and combo box reach the drawing layer. Beyond
// this header the drawing layer uses only the window system's public interface (Ui.h).
#pragma once

#include "platform/ui/ComboLook.h"
#include "platform/ui/EditLook.h"
#include "platform/ui/HandleTable.h"
#include "platform/ui/State.h"

namespace platform::ui::drawing {

// ---- handles: callers hold StateLock() around the three calls ----
using detail::AllocateHandle;
using detail::FreeHandle;
using detail::HandleKind;
using detail::LookupHandle;
using detail::StateLock;

// ---- painting: a window's geometry in one step, its children, its wait for WM_PAINT ----
using detail::ChildWindowsOf;
using detail::InPaintHandling;
using detail::PaintGeometry;
using detail::PaintGeometryOf;
using detail::SetNeedsPaint;

// ---- the hook tables, filled once at start-up by the drawing layer's installation ----
using detail::ControlLook;
using detail::PaintHooks;
using detail::SetPaintHooks;

using detail::EditHooks;
using detail::EditLine;
using detail::EditPaintView;
using detail::SetEditHooks;

using detail::ComboHooks;
using detail::SetComboHooks;

// After the three setters: the window system may now reach for the drawing layer.
using detail::MarkDrawingLayerInstalled;

}  // namespace platform::ui::drawing
