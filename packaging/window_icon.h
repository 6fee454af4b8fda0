#pragma once

#include <QIcon>

// The program's icon: the installed icon theme's "quarvel-tables" when the theme has one,
// else the copy built into the program, in every size from 16 to 256 pixels.
QIcon windowIcon();
