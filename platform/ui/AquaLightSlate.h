#pragma once
class QApplication;

namespace platform
{
// Applies the program's visual style "Aqua Light Slate" (Fusion with a light slate palette and
// aqua accents). Returns false when the base style is missing; the program then keeps its default look.
bool ApplyAquaLightSlate(QApplication &application);
} // namespace platform
