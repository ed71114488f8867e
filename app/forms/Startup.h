#pragma once
#include <string>
#include <vector>

// Creates every form once, in the program's fixed order, and records the order for checks.
// settingsPath: where the options form loads and saves the settings.
void CreateForms(const std::string& settingsPath);
// Destroys the forms in reverse order; the options form saves the settings on its way out.
void DestroyForms();
// Class names of the forms in the order they were created.
const std::vector<std::string>& FormCreationOrder();
