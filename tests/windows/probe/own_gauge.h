#pragma once

// Makes a gauge of the program's own code in this process (its window under a window of the
// probe's) and reads its accessible object as a reader inside the program's process does:
// straight, then through the object's IOleWindow back to IAccessible. Prints, for each path,
// the role, the value and whether the object is the same COM object; and the window
// IOleWindow names.
int readOwnGauge();
