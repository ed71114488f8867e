/*
 * Fills and paints a flat caption/value list in which a row is found by its position or by its
 * caption text. Rows are appended as plain top-level items, and later updates change the text of
 * the second column in place. The delegate reads that same column while it paints, so a row drawn
 * bold as a header turns to normal weight once it receives a value.
 */
#include "app/acquisition/InfoListView.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace acquisition
{

namespace
{
class InfoRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int bgr = InfoListView::OddRowColour;
        // The low byte is red: a colour of 0x0000FF would give QColor(255, 0, 0).
        const QColor background =
            index.row() % 2 == 1 ? QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF) : QColor(Qt::white);
        // Column 1 is asked for whichever column is being painted, so the caption cell knows
        // whether its row has a value.
        const bool header = index.sibling(index.row(), 1).data().toString().isEmpty();
        painter->fillRect(option.rect, background);
        QFont font = option.font;
        font.setBold(header);
        painter->setFont(font);
        painter->setPen(Qt::black);
        painter->drawText(option.rect.adjusted(3, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          index.data().toString());
    }
};
} // namespace

InfoListView::InfoListView(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderLabels({"Property", "Value"});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setItemDelegate(new InfoRowDelegate(this));
    header()->setStretchLastSection(true);
    header()->resizeSection(0, 150);
    setStyleSheet("QTreeWidget { background: white; color: black; }");
}

void InfoListView::AddRows(const std::vector<InfoRow> &rows)
{
    for (const InfoRow &row : rows)
        addTopLevelItem(new QTreeWidgetItem(
            {QString::fromLocal8Bit(row.Caption.c_str()), QString::fromLocal8Bit(row.Value.c_str())}));
}

bool InfoListView::SetValue(const QString &caption, const QString &value)
{
    // Linear search from the top: with duplicate captions the later rows are never reached.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = topLevelItem(i);
        if (item->text(0) == caption) {
            item->setText(1, value);
            return true;
        }
    }
    return false;
}

QString InfoListView::Caption(int row) const
{
    // topLevelItem gives null for a negative or too large row, which becomes an empty string here.
    return topLevelItem(row) ? topLevelItem(row)->text(0) : QString();
}
QString InfoListView::Value(int row) const
{
    return topLevelItem(row) ? topLevelItem(row)->text(1) : QString();
}

} // namespace acquisition
