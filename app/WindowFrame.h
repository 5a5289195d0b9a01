// The frames of the program's two windows: fixed in size, with a title, the window menu and a
// close button, and no minimise or maximise button. Each platform gets them through flags of
// its own: linux/WindowFrame.cpp, and windows/WindowFrame.cpp.
#pragma once

#include <Qt>

namespace vellomir {

Qt::WindowFlags MainWindowFrame();
// As the main window's, and without an icon in the title bar where the platform draws one.
Qt::WindowFlags AboutWindowFrame();

}  // namespace vellomir
