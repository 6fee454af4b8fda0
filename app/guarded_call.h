#pragma once

#include "error_box_text.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>

// The guarded calls: a handler runs, and whatever it throws is shown in the error box and goes
// no further, so that nothing ever unwinds through the toolkit's or the system's frames.

// From inside a catch block: shows the exception being handled in the running application's
// error box, or writes it where the shell writes what it cannot show, when none runs. Each
// shell has its own, in its application.cpp.
void showCurrentException() noexcept;

// From inside a catch block: calls `show` with the exception being handled, or with one that
// carries unknownErrorText when it is no std::exception. Whatever `show` throws (no memory for
// the box's text) goes no further either: nothing is left to try.
template <typename Show> void showHandledException(Show &&show) noexcept {
    try {
        try {
            throw;
        } catch (const std::exception &error) {
            show(error);
        } catch (...) {
            show(std::runtime_error(std::string(unknownErrorText)));
        }
    } catch (...) {
    }
}

// Runs a handler; whatever it throws is shown in the error box and goes no further.
template <typename Handler> void runGuarded(Handler &&handler) noexcept {
    try {
        handler();
    } catch (...) {
        showCurrentException();
    }
}

// Runs a handler that answers the toolkit (a window procedure's LRESULT, whether an event was
// taken) as runGuarded does; a handler that threw answers the value-initialised result: 0,
// false.
template <typename Handler> auto handleGuarded(Handler &&handler) noexcept {
    using Result = std::invoke_result_t<Handler &>;
    try {
        return handler();
    } catch (...) {
        showCurrentException();
        return Result{};
    }
}
