// Raises a UI Automation notification for a window: what Qt 6.8 and later raise for an
// announcement, which a Windows screen reader (Narrator, NVDA) speaks without moving the focus.
// For Qt before 6.8, which raises none. Nothing is raised while no UI Automation client has
// asked for the program's windows, nor where Windows lacks the call (before Windows 10 1709).
#pragma once

class QString;
class QWidget;

namespace vellomir {

// False when nothing was raised.
bool RaiseUiaNotification(QWidget& window, const QString& text);

}  // namespace vellomir
