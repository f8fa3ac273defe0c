#pragma once
// Shortcuts are symbolic links named "Shortcut to <name>".

#include <QByteArray>

namespace tarnwick::explorer {

// The shortcut name for a target ("Shortcut to " + its file name, a trailing "/" removed).
QByteArray ShortcutNameFor(const QByteArray &target);

// Makes a symbolic link to `target` named by ShortcutNameFor in `destFolder`; without one,
// inside the target when it was given with a trailing "/", else beside the target. An
// existing file of that name is left alone. Returns the link's path, empty when none was made.
QByteArray CreateShortcutFile(const QByteArray &target, const QByteArray &destFolder = {});

} // namespace tarnwick::explorer
