#pragma once
#include <QPixmap>

namespace acquisition
{
// Status images of the status bar (ImageList3): 0 good, 1 bad, 2 no data.
QPixmap StatusPicture(int index);
// Arrow images of the side-panel buttons (ImageList2): 0 points left, 1 points right.
QPixmap ArrowPicture(int index);
} // namespace acquisition
