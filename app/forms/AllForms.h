#pragma once
// Every form the main window creates, calls or shows, in one include.
#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/SelectSavingComponents.h"
#include "pointstream/forms/TCPClient.h"
#include "profile_sensor/settings/forms/ResetSensorProgress.h"
#include "profile_sensor/settings/forms/ScannerMatrixSettings.h"
#include "profile_sensor/settings/forms/ScannerSettings.h"
