#pragma once
#include "app/acquisition/ProgramContext.h"
#include "app/sources/SourceContext.h"

class Program;

// What the program hands the acquisition window and the kinds of source instead of itself. The forms
// they name are read when asked, so both may be made before the forms exist.
acquisition::ProgramContext AcquisitionWindowContext(Program &program);
SourceContext SourceKindContext(Program &program);
