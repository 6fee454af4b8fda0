#pragma once

#include <string>

// What a wizard (the installer) shows: for the visible top-level window captioned `caption`
// (an ending space allowed, as NSIS's Portuguese adds), one "control CLASS TEXT" line per
// visible control in it, its pages' controls included, and "checked TEXT" for each ticked
// check box; on the desktop named `desktop` (wine's `explorer /desktop=NAME`), or on this
// process's own when it is empty. Ends with 1 when no such window shows within `waitSeconds`.
int describeDialog(const std::string &caption, const std::string &desktop, int waitSeconds);
