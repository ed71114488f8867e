#include "viewer/render/PickingLabels.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

QImage RenderLabelImage(double v1, double v2, double v3, int intensity, double d, double dx, double dy, double dz,
                        bool distance)
{
    const char *names[4];
    double values[4];
    if (distance) {
        const char *n[4] = {"d", "dx", "dy", "dz"};
        const double v[4] = {d, dx, dy, dz};
        std::copy(n, n + 4, names);
        std::copy(v, v + 4, values);
    } else {
        const char *n[4] = {"x", "y", "z", "i"};
        const double v[4] = {v1, v2, v3, static_cast<double>(intensity)};
        std::copy(n, n + 4, names);
        std::copy(v, v + 4, values);
    }
    QFont font("Sans");
    font.setPointSize(8);
    const QFontMetrics metrics(font);
    QString texts[4];
    int valueWidth = 0;
    for (int i = 0; i < 4; ++i) {
        texts[i] = QString::number(values[i], 'f', 3);
        valueWidth = std::max(valueWidth, metrics.horizontalAdvance(texts[i]));
    }
    const int nameWidth = metrics.horizontalAdvance(QStringLiteral("dz")) + 6;
    const int rowHeight = metrics.height() + 2;
    QImage image(nameWidth + valueWidth + 9, rowHeight * 4 + 1, QImage::Format_RGB888);
    image.fill(QColor(255, 0, 0));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
    painter.drawLine(nameWidth, 0, nameWidth, image.height());
    for (int i = 0; i < 4; ++i) {
        const int top = i * rowHeight;
        if (i > 0)
            painter.drawLine(0, top, image.width(), top);
        painter.drawText(QRect(3, top, nameWidth - 3, rowHeight), Qt::AlignVCenter | Qt::AlignLeft, names[i]);
        painter.drawText(QRect(nameWidth + 3, top, valueWidth + 3, rowHeight), Qt::AlignVCenter | Qt::AlignRight,
                         texts[i]);
    }
    return image;
}

void AddPickToLabels(std::vector<PickingLabel> &labels, const PickedPoint &pick)
{
    if (labels.size() > 2)
        labels.clear();
    PickingLabel point;
    point.x = pick.x;
    point.y = pick.y;
    point.z = pick.z;
    point.intensity = pick.intensity;
    point.image = RenderLabelImage(pick.x, pick.z, pick.y, pick.intensity, 0, 0, 0, 0, false);
    labels.push_back(std::move(point));
    if (labels.size() != 2)
        return;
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
    middle.image = RenderLabelImage(middle.x, middle.z, middle.y, pick.intensity, d, std::fabs(ddx), std::fabs(ddz),
                                    std::fabs(ddy), true);
    labels.push_back(std::move(middle));
}

bool MarkLabelsForDeletion(std::vector<PickingLabel> &labels, const std::vector<LabelRect> &rects, int clickX,
                           int clickY)
{
    const size_t n = std::min(labels.size(), rects.size());
    for (size_t i = 0; i < n; ++i) {
        const LabelRect &r = rects[i];
        if (!(clickX > r.left && clickX < r.right && clickY > r.top && clickY < r.bottom))
            continue;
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
