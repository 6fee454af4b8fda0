#pragma once

#include "pass_progress.h"

#include <chrono>
#include <functional>

// When a press of the button and a close of the window take effect, decided here alone for
// every shell. The shell calls press() where its toolkit delivers a press, afterDispatch()
// after each round of events between tables, and close() where it is asked to close; how it
// closes and ends the program stays its own. The pass runs on the shell's thread and its
// events run between tables and while a statement waits for the server; during a wait a press
// or a close only leaves a note here, so nothing acts on the link while a call is in flight.
// - A press during a press (its error box included) is counted. Each dispatch between tables
//   takes one and has the running pass start the list again from the first table (see
//   optimizeAllTables); the others take effect at the dispatches that follow, one each. No
//   pass runs inside another, so no number of presses grows the stack. Presses left when the
//   pass ends (on its error before another dispatch, or made while its error box is up) are
//   dropped, as the box drops the mouse's.
// - The first close during a press is held until the press is over (its error shown, if
//   any), then closes the window.
// - A close that comes within sameCloseWithin of the close before it is that close again:
//   a held Alt+F4 reaches the window as a close at every repeat of the key (the X server's
//   come 660 ms after the press, then 25 a second, as fresh presses that nothing marks as
//   repeats), and each repeat keeps the window open for the next. The window closes once.
// - A second close during a press, one asked for again after that, ends the program at once
//   with status 0, even while a statement waits for a server that no longer answers. Nothing
//   runs on the way out, so nothing more is sent, not even the farewell that closing the
//   connection sends (nor could the client library close it in the middle of its call); the
//   system drops the link, and the server finishes or abandons that one table by itself.
class PressPolicy {
public:
    using Clock = std::chrono::steady_clock;
    // Closes nearer each other than this are one close. Longer than the X server's delay
    // before a held key repeats (660 ms), far shorter than a user takes to ask again.
    static constexpr std::chrono::milliseconds sameCloseWithin{1000};

    // What the shell does once a press is over.
    enum class AfterPress {
        StayOpen,
        Close, // a close was held during the press: close the window now
    };
    // What the shell does with a close it was asked for.
    enum class OnClose {
        Close,        // no press runs: close the window
        Hold,         // the first during a press, or it again: refuse it, press() answers
                      // Close later
        EndProgramNow // the second during a press: end the program at once with status 0
    };

    // A press: runs `runPress` (the pass and its error box; it must not throw) unless a
    // press runs already; then the press is only counted and StayOpen answered. Re-entered
    // from the events `runPress` dispatches, it never runs a second press inside the first.
    AfterPress press(const std::function<void()> &runPress);
    // After a round of events between tables: StartAgain when a counted press is taken.
    PassProgress::AfterEvents afterDispatch() noexcept;
    // A close asked for at `at` (now, but for a test's own times).
    OnClose close(Clock::time_point at = Clock::now()) noexcept;

private:
    bool m_pressing = false; // a press runs: its pass or its error box
    int m_pressesHeld = 0;   // presses during it, each to take effect at one dispatch
    bool m_closeRequested = false;
    Clock::time_point m_lastClose; // of the press's held close, or of its latest repeat
};
