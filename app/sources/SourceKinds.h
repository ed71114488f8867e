#pragma once
#include "app/sources/SourceContext.h"
#include "app/sources/SourceKind.h"

// The kinds of this program, registered in the order of the "Select source" pictures.
void RegisterSourceKinds(SourceRegistry &registry, const SourceContext &context);
