#pragma once
// Screen shots under X11: the whole desktop, or the window the window manager reports active.

#include <QImage>

namespace tarnwick::images {

// True when shots can be taken (the X11 platform).
bool CanCaptureScreen();
// Empty when no shot could be taken.
QImage CaptureDesktop();
QImage CaptureActiveWindow();

} // namespace tarnwick::images
