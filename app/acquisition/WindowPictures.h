#pragma once
#include <QPixmap>

namespace acquisition
{
// Status images of the status bar (ImageList3): 0 good, 1 bad, 2 no data.
QPixmap StatusPicture(int index);
// Arrow images of the side-panel buttons (ImageList2): 0 points left, 1 points right.
QPixmap ArrowPicture(int index);
} // namespace acquisition

namespace acquisition
{
// Pictures of the six object-property choices (0 spherical, 1 semi-opaque, 2 high contrast,
// 3 default values, 4 user settings, 5 fast mode), 48 x 48.
QPixmap SurfacePicture(int index);
} // namespace acquisition
