// The X server's real pointer, moved and clicked through the XTest extension
// (loaded at run time) from a connection of its own, so that the window's
// thread can meanwhile sit in a drag loop or a running operation.
#pragma once

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <QPoint>
#include <chrono>
#include <thread>

namespace zarnel::test {

// Moves the X server's real pointer with the XTest extension, from a connection
// of its own, so that the window's thread can sit in the drag loop meanwhile.
class TFakePointer {
public:
  TFakePointer() {
    FLibrary = dlopen("libXtst.so.6", RTLD_NOW);
    if (FLibrary) {
      FMotion = reinterpret_cast<MotionFn>(dlsym(FLibrary, "XTestFakeMotionEvent"));
      FButton = reinterpret_cast<ButtonFn>(dlsym(FLibrary, "XTestFakeButtonEvent"));
    }
    FDisplay = XOpenDisplay(nullptr);
  }
  ~TFakePointer() {
    if (FDisplay) XCloseDisplay(FDisplay);
    if (FLibrary) dlclose(FLibrary);
  }
  bool Usable() const { return FMotion && FButton && FDisplay; }

  // A click of the left button at Where.
  void Click(QPoint Where) {
    MoveTo(Where);
    Button(true);
    Button(false);
  }

  // Press at From, move in steps to To, let go there.
  void Drag(QPoint From, QPoint To) {
    MoveTo(From);
    Button(true);
    constexpr int Steps = 12;
    for (int I = 1; I <= Steps; ++I) MoveTo(From + (To - From) * I / Steps);
    MoveTo(To);
    Pause(200);
    Button(false);
  }

private:
  using MotionFn = int (*)(Display*, int, int, int, unsigned long);
  using ButtonFn = int (*)(Display*, unsigned int, Bool, unsigned long);

  void MoveTo(QPoint P) {
    FMotion(FDisplay, -1, P.x(), P.y(), 0);
    XFlush(FDisplay);
    Pause(40);
  }
  void Button(bool Down) {
    FButton(FDisplay, 1, Down ? True : False, 0);
    XFlush(FDisplay);
    Pause(80);
  }
  static void Pause(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

  void* FLibrary = nullptr;
  MotionFn FMotion = nullptr;
  ButtonFn FButton = nullptr;
  Display* FDisplay = nullptr;
};

}  // namespace zarnel::test
