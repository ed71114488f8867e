/*
 * Gives the whole application one look in three layers: the Fusion style, then a palette, then a
 * style sheet for menus, push buttons and group boxes. The base style is created first, so a
 * failure returns before anything has been changed.
 */
#include "platform/ui/AquaLightSlate.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace platform
{

bool ApplyAquaLightSlate(QApplication &application)
{
    QStyle *fusion = QStyleFactory::create("Fusion");
    if (fusion == nullptr)
        return false;
    // QApplication takes ownership of the style object, so it is not deleted here.
    application.setStyle(fusion);

    const QColor slate(0xE4, 0xE9, 0xEF);
    const QColor slateDark(0xC3, 0xCC, 0xD6);
    const QColor aqua(0x2C, 0x9C, 0xC8);
    QPalette palette;
    palette.setColor(QPalette::Window, slate);
    palette.setColor(QPalette::WindowText, QColor(0x1F, 0x2A, 0x36));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xEE, 0xF3, 0xF7));
    palette.setColor(QPalette::Text, QColor(0x1F, 0x2A, 0x36));
    palette.setColor(QPalette::Button, QColor(0xD8, 0xE0, 0xE8));
    palette.setColor(QPalette::ButtonText, QColor(0x1F, 0x2A, 0x36));
    palette.setColor(QPalette::Highlight, aqua);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Mid, slateDark);
    // setColor without a color group writes all groups, the disabled one included. These greys
    // therefore have to come after the general text colors, which would otherwise overwrite them.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x8A, 0x95, 0xA1));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8A, 0x95, 0xA1));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8A, 0x95, 0xA1));
    application.setPalette(palette);
    // The sheet repeats its colors as literals: #2c9cc8 is aqua (0x2C, 0x9C, 0xC8) from above, so
    // a change of the accent has to be made in both places.
    application.setStyleSheet(
        "QMenuBar { background: #d3dce5; }"
        "QMenuBar::item:selected, QMenu::item:selected { background: #2c9cc8; color: white; }"
        "QPushButton { padding: 3px 12px; border: 1px solid #8fa3b5; border-radius: 3px;"
        "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f8fb, stop:1 #cfdbe5); }"
        "QPushButton:hover { border-color: #2c9cc8; }"
        "QPushButton:pressed { background: #b9d7e6; }"
        // The title sits on the frame's top line, half above it in the margin; the padding keeps the
        // contents (and a nested box's title) below the title's lower half.
        "QGroupBox { border: 1px solid #a9b7c4; border-radius: 4px; margin-top: 8px; padding-top: 8px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 3px; }");
    return true;
}

} // namespace platform
