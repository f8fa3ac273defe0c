/*
 * Takes screen shots through Qt's primary screen, and only on the X11 (xcb) platform. The whole
 * desktop is grabbed as window 0. The active window is found by reading the root window's
 * _NET_ACTIVE_WINDOW property over Qt's own xcb connection, then grabbed by its id. Any failure
 * along the way gives an empty image.
 */
#include "images/ScreenCapture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <memory>

namespace tarnwick::images {

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name) {
  // With only_if_exists set, the server returns XCB_ATOM_NONE for an atom it has never seen
  // instead of creating it.
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 1, uint16_t(strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(xcb_intern_atom_reply(connection, cookie, nullptr), &free);
  return reply ? reply->atom : XCB_ATOM_NONE;
}

// _NET_ACTIVE_WINDOW of the root window; 0 when the window manager names none.
xcb_window_t activeWindow() {
  auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
  if (!connection)
    return 0;
  const xcb_setup_t *setup = xcb_get_setup(connection);
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  if (!screens.rem)
    return 0;
  const xcb_atom_t atom = internAtom(connection, "_NET_ACTIVE_WINDOW");
  if (atom == XCB_ATOM_NONE)
    return 0;
  // Asks the first screen's root window for one 32-bit item of type WINDOW; the reply must hold a
  // whole window id before it is read.
  const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, screens.data->root, atom, XCB_ATOM_WINDOW, 0, 1);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(xcb_get_property_reply(connection, cookie, nullptr), &free);
  if (!reply || xcb_get_property_value_length(reply.get()) < int(sizeof(xcb_window_t)))
    return 0;
  return *static_cast<xcb_window_t *>(xcb_get_property_value(reply.get()));
}

} // namespace

bool CanCaptureScreen() { return QGuiApplication::platformName() == QLatin1String("xcb") && QGuiApplication::primaryScreen(); }

QImage CaptureDesktop() {
  if (!CanCaptureScreen())
    return {};
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

QImage CaptureActiveWindow() {
  if (!CanCaptureScreen())
    return {};
  const xcb_window_t window = activeWindow();
  if (!window)
    return {};
  return QGuiApplication::primaryScreen()->grabWindow(window).toImage();
}

} // namespace tarnwick::images
