/*
 * Generates the constructor of a placeholder dialog, which just passes on its parent and sets its
 * caption.
 */
#include "app/forms/FormShells.h"


#define LUMETRA_SHELL_CONSTRUCTOR(Name, Caption)                                                                       \
    Name::Name(QWidget* parent) : QDialog(parent) { setWindowTitle(Caption); }

LUMETRA_SHELL_CONSTRUCTOR(TDlgSelectSavingComponents, "Saving options")

