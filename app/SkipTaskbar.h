// Keeps a top-level window out of the task bar without making it a tool or dialog window
// (which window managers keep above their owner). On X11 this is the _NET_WM_STATE_SKIP_TASKBAR
// state, on Windows an owner window that is never shown (windows/SkipTaskbar.cpp), both set
// before the window is first shown; elsewhere nothing is done.
#pragma once

class QWidget;

namespace vellomir {

void KeepOutOfTaskbar(QWidget& window);

}  // namespace vellomir
