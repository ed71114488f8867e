#pragma once
#include "app/sources/SourceKind.h"

class Program;

// The three kinds of this program, registered in the order of the "Select source" pictures.
void RegisterSourceKinds(SourceRegistry &registry, Program &program);
