#pragma once

#include <windows.h>

// The program's children, by their control ids.
constexpr int kButtonId = 100;
constexpr int kGaugeId = 101;

// The probe's commands for what the desktop and assistive technology see of the program's
// window `main`. Each prints "key value..." lines and returns the probe's exit status.

// The accessible tree as a screen reader reads it through MSAA from this process: the main
// window's frame and client objects, the button's and the gauge's, each one's role, name,
// value and state ("error 0x..." where the object fails to answer).
int readAccessibleTree(HWND main);
// Prints every value and state change the gauge announces (NotifyWinEvent) for `seconds` or
// until the window goes, with the value and state its accessible object gives when the event
// arrives (later than it was sent).
int watchGaugeEvents(HWND main, int seconds);
// Sends the main window the message the taskbar sends once it made the window's button.
int announceTaskbarButton(HWND main);
// Turns the high-contrast theme on or off for the session, as the system's settings do.
int setHighContrast(bool on);
