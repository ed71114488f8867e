/*
 * Zeroes the appender's mapping state under the store's lock, so a writer holding that lock cannot
 * meet a half-reset mapping; stored records stay untouched.
 */
#include "viewer/CloudSession.h"

#include <mutex>

namespace viewer
{

void CloudSession::RestartMapping()
{
    std::lock_guard guard(Store.Lock());
    Appender.WriteIndex = 0;
    Appender.ProfileCounter = 0.0;
    Appender.LastDistance = 0.0;
    Appender.HeightRange = 0.0;
    Appender.TypeOfDrawing = 0;
    Appender.IsRotary = false;
    Appender.RadiusOffset = 0.0;
    Appender.RangeXEnd = 0.0;
    Appender.TiltAngle = 0.0;
}

} // namespace viewer
