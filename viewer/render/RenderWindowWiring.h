#pragma once
#include <QPoint>
#include <functional>

class TOpenGLThread;
class ViewNavigator;
class MeasuringSession;

// Connects the render thread's window (where the 3D panel's mouse events arrive) to the window's
// navigation: press, motion and release go to the navigator, a double click asks for a pick, and
// a right-button release that qualifies opens the picking popup at the global cursor position.
// navigateMode returns the RadioGroupNavigate3D index. The wheel is left to the application's
// wheel hook, which sees every wheel event first. While a measuring tool is armed, its drag takes
// the left button instead of the navigator. UI thread.
void WireRenderWindow(TOpenGLThread &thread, ViewNavigator &navigator, std::function<int()> navigateMode,
                      std::function<void(QPoint globalPosition)> openPickingPopup,
                      MeasuringSession *measuring = nullptr);
