/*
 * Creates one object of each source kind and hands it to the registry, which finds a kind by its
 * Number() and not by its position here.
 */
#include "app/sources/SourceKinds.h"

#include "app/sources/PointStreamKind.h"
#include "app/sources/ProfileSensorKind.h"
#include "app/sources/RecordingKind.h"
#include "app/sources/Sensor3DKind.h"

void RegisterSourceKinds(SourceRegistry &registry, const SourceContext &context)
{
    registry.Add(std::make_unique<ProfileSensorKind>(context));
    registry.Add(std::make_unique<Sensor3DKind>(context));
    registry.Add(std::make_unique<PointStreamKind>(context));
    registry.Add(std::make_unique<RecordingKind>(context));
}
