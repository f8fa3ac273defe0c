#pragma once

namespace tarnwick::app {

// Chooses the Qt platform before the application object exists: xcb when the user chose
// none and an X display is there (tool windows position themselves and grab the screen).
// Returns false, after saying how to run the program, when there is no display at all.
bool ChoosePlatform();

} // namespace tarnwick::app
