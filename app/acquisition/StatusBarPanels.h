#pragma once
#include "app/acquisition/WindowLogic.h"

#include <QWidget>
#include <functional>

namespace acquisition
{

// The acquisition window's status bar: three panels of width 200, the last one reaching to the bar's
// end; panel 0 plain text, panels 1 and 2 owner-drawn (image at the panel's top-left corner, text 20
// pixels to the right, at its top).
// UI thread only; the window supplies the owner-drawn content at each repaint.
class StatusBarPanels : public QWidget
{
public:
    explicit StatusBarPanels(QWidget *parent = nullptr);

    static constexpr int PanelWidth = 200;
    QString PanelText0;
    // Asked at every repaint for panel 1 and 2.
    std::function<StatusPanelContent(int panel)> DrawPanel;
    // What the last repaint drew (for tests and the screenshot check).
    StatusPanelContent Drawn[3];

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace acquisition
