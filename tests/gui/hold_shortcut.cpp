// Another program that holds Ctrl+Shift+Space on the display, as a desktop tool might. Prints
// "ready" once the grab is in place and keeps it until its standard input closes.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  KeyCode space = XKeysymToKeycode(display, XStringToKeysym("space"));
  XGrabKey(display, space, ControlMask | ShiftMask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
