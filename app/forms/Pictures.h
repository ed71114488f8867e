#pragma once
#include <QPixmap>

// The program's pictures, painted at start-up so no binary artwork is needed.
namespace pictures
{
QPixmap Logo();
QPixmap ConnectBig();
QPixmap LaserScanner();
QPixmap Facetor();
QPixmap TCPServer();
QPixmap Recording();
} // namespace pictures
