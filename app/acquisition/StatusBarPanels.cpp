/*
 * Paints the status bar by hand as columns that start every 200 pixels, each closed by a thin grey
 * line at its right edge. Panel 0 shows the window's PanelText0, while panels 1 and 2 are fetched
 * through DrawPanel during the paint itself. Nothing here schedules a repaint, so new content
 * shows once something else updates the widget.
 */
#include "app/acquisition/StatusBarPanels.h"

#include "app/acquisition/WindowPictures.h"

#include <QPainter>
#include <algorithm>

namespace acquisition
{

StatusBarPanels::StatusBarPanels(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(22);
    setAutoFillBackground(true);
}

void StatusBarPanels::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(235, 235, 235));
    painter.setPen(Qt::black);
    const int textTop = 3;
    Drawn[0] = {-1, PanelText0.toStdString()};
    for (int panel = 0; panel < 3; ++panel) {
        // The last panel takes the rest of the bar: a rate with missing profiles or a refused packet's
        // reason is longer than a panel.
        const int left = panel * PanelWidth;
        // On a bar 900 wide the last panel starts at 400 and gets 500; on one 500 wide it keeps
        // 200 and is clipped at the edge.
        const int panelWidth = panel == 2 ? std::max(PanelWidth, width() - left) : PanelWidth;
        const QRect area(left, 0, panelWidth - 2, height());
        painter.setPen(QColor(180, 180, 180));
        painter.drawLine(area.topRight() + QPoint(1, 2), area.bottomRight() + QPoint(1, -2));
        painter.setPen(Qt::black);
        if (panel == 0) {
            painter.drawText(area.adjusted(2, textTop, 0, 0), Qt::AlignLeft | Qt::AlignTop, PanelText0);
            continue;
        }
        // Without a callback the default content has Image -1 and no text, so the panel stays
        // blank.
        Drawn[panel] = DrawPanel ? DrawPanel(panel) : StatusPanelContent{};
        if (Drawn[panel].Image >= 0)
            painter.drawPixmap(area.left(), area.top() + 3, StatusPicture(Drawn[panel].Image));
        painter.drawText(area.adjusted(20, textTop, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromStdString(Drawn[panel].Text));
    }
}

} // namespace acquisition
