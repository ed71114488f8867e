#pragma once
#include "profile_sensor/acquisition/InfoText.h"

#include <QTreeWidget>
#include <vector>

namespace acquisition
{

// The sensor info list: two columns "Property" and "Value", odd rows light grey, even rows white,
// black text, rows without a value (the headers) in bold. UI thread only.
class InfoListView : public QTreeWidget
{
public:
    explicit InfoListView(QWidget *parent = nullptr);

    void AddRows(const std::vector<InfoRow> &rows);
    // Value column of the first row whose caption is exactly `caption`; false when there is none.
    bool SetValue(const QString &caption, const QString &value);
    QString Caption(int row) const;
    QString Value(int row) const;
    int RowCount() const { return topLevelItemCount(); }

    static constexpr int OddRowColour = 16185078; // BGR value: red, green and blue 246
};

} // namespace acquisition
