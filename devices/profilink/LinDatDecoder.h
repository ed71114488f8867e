#pragma once
#include "devices/profilink/profilink.h"

#include <cstdint>

namespace profilink
{

// Checks a LinDat answer (record plus table blocks) and fills record with pointers into tables that
// the library keeps for the rest of the process. record is untouched when the answer is rejected.
bool DecodeLinDat(const char *payload, std::uint32_t length, TLinDat &record);

} // namespace profilink
