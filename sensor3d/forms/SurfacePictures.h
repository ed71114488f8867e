#pragma once
#include <QPixmap>

namespace sensor3d
{
// Pictures of the six object-property choices (0 spherical, 1 semi-opaque, 2 high contrast,
// 3 default values, 4 user settings, 5 fast mode), 48 x 48.
QPixmap SurfacePicture(int index);
} // namespace sensor3d
