#pragma once

// Makes assistive technology see the main window (TForm1) as a frame, the role of an
// application's top-level window, rather than as a plain widget; idempotent.
void registerMainWindowAccessibility();
