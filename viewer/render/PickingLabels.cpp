/*
 * Maintains the list of measurement labels and paints their tables. Picks fill the list in the
 * order point, point, distance, and the next pick after that starts a new list. Deletion takes two
 * steps: labels are first marked invisible, while their indices still match the rectangles they
 * were drawn in, and erased afterwards. A distance label exists only beside two point labels, so
 * deleting either point takes it along.
 */
#include "viewer/render/PickingLabels.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace
{
std::vector<std::pair<QString, QString>> Rows(const char *const (&names)[4], const double (&values)[4])
{
    std::vector<std::pair<QString, QString>> rows;
    for (int i = 0; i < 4; ++i)
        rows.emplace_back(names[i], QString::number(values[i], 'f', 3));
    return rows;
}
} // namespace

QImage RenderLabelImage(const std::vector<std::pair<QString, QString>> &rows, double pixelRatio)
{
    QFont font("Sans");
    font.setPointSize(8);
    const QFontMetrics metrics(font);
    int valueWidth = 0;
    for (const auto &row : rows)
        valueWidth = std::max(valueWidth, metrics.horizontalAdvance(row.second));
    // The name column has the same width in every table, whatever names the rows hold.
    const int nameWidth = metrics.horizontalAdvance(QStringLiteral("dz")) + 6;
    const int rowHeight = metrics.height() + 2;
    const int rowCount = static_cast<int>(rows.size());
    // The 9 is 3 pixels left of the value, 3 spare in its rectangle and 3 to the right edge. The
    // extra pixel of height holds the bottom frame line.
    const QSize size(nameWidth + valueWidth + 9, rowHeight * rowCount + 1);
    const double ratio = std::clamp(pixelRatio, 1.0, 8.0);
    // Layout stays in unscaled units and the painter scales it. Rounding up keeps the last partial
    // pixel: 61 units at ratio 1.25 need 76.25, so 77 pixels.
    QImage image(static_cast<int>(std::ceil(size.width() * ratio)), static_cast<int>(std::ceil(size.height() * ratio)),
                 QImage::Format_RGB888);
    image.fill(QColor(255, 0, 0));
    QPainter painter(&image);
    painter.scale(ratio, ratio);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
    painter.drawLine(nameWidth, 0, nameWidth, size.height());
    for (int i = 0; i < rowCount; ++i) {
        const int top = i * rowHeight;
        if (i > 0)
            painter.drawLine(0, top, size.width(), top);
        painter.drawText(QRect(3, top, nameWidth - 3, rowHeight), Qt::AlignVCenter | Qt::AlignLeft, rows[i].first);
        painter.drawText(QRect(nameWidth + 3, top, valueWidth + 3, rowHeight), Qt::AlignVCenter | Qt::AlignRight,
                         rows[i].second);
    }
    return image;
}

void AddPickToLabels(std::vector<PickingLabel> &labels, const PickedPoint &pick, double pixelRatio)
{
    // Three labels are a finished measurement, so the third pick clears them and becomes the first
    // point of the next one.
    if (labels.size() > 2)
        labels.clear();
    PickingLabel point;
    point.x = pick.x;
    point.y = pick.y;
    point.z = pick.z;
    point.intensity = pick.intensity;
    // Store y and z change places in the table: a record at (1, 2, 3) shows x 1.000, y 3.000, z
    // 2.000.
    point.rows = Rows({"x", "y", "z", "i"}, {pick.x, pick.z, pick.y, static_cast<double>(pick.intensity)});
    point.image = RenderLabelImage(point.rows, pixelRatio);
    labels.push_back(std::move(point));
    if (labels.size() != 2)
        return;
    // These references point into the vector and must not be used after the push_back below, which
    // may reallocate it.
    const PickingLabel &p0 = labels[0];
    const PickingLabel &p1 = labels[1];
    PickingLabel middle;
    middle.x = (p0.x + p1.x) / 2;
    middle.y = (p0.y + p1.y) / 2;
    middle.z = (p0.z + p1.z) / 2;
    middle.isDistance = true;
    const float ddx = static_cast<float>(p0.x - p1.x);
    const float ddy = static_cast<float>(p0.y - p1.y);
    const float ddz = static_cast<float>(p0.z - p1.z);
    const float d = std::sqrt(ddx * ddx + ddy * ddy + ddz * ddz);
    // The same swap as in the point rows: points (0, 0, 0) and (3, 4, 0) give d 5.000, dx 3.000,
    // dy 0.000, dz 4.000.
    middle.rows = Rows({"d", "dx", "dy", "dz"}, {d, std::fabs(ddx), std::fabs(ddz), std::fabs(ddy)});
    middle.image = RenderLabelImage(middle.rows, pixelRatio);
    labels.push_back(std::move(middle));
}

bool MarkLabelsForDeletion(std::vector<PickingLabel> &labels, const std::vector<LabelRect> &rects, int clickX,
                           int clickY)
{
    const size_t n = std::min(labels.size(), rects.size());
    for (size_t i = 0; i < n; ++i) {
        const LabelRect &r = rects[i];
        // Strict comparisons also make the all-zero rectangle of a label that was not drawn
        // impossible to hit.
        if (!(clickX > r.left && clickX < r.right && clickY > r.top && clickY < r.bottom))
            continue;
        // The search ends here. Point labels come earlier in the list, so they win where tables
        // overlap.
        if (labels[i].isDistance)
            return false;
        labels[i].visible = 0;
        for (auto &label : labels) {
            if (label.isDistance) {
                label.visible = 0;
                break;
            }
        }
        return true;
    }
    return false;
}

void RemoveInvisibleLabels(std::vector<PickingLabel> &labels)
{
    std::erase_if(labels, [](const PickingLabel &label) { return label.visible == 0; });
}
