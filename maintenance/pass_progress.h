#pragma once

// What the optimisation pass needs of the window: the gauge's three values and one round
// of dispatching the events that are waiting.
class PassProgress {
public:
    // What the pass does after a round of events.
    enum class AfterEvents {
        GoOn,       // on with the next table
        StartAgain, // a press was taken: the list again from its first table
    };

    virtual ~PassProgress() = default;
    virtual void setMaxValue(int value) = 0;
    virtual void setMinValue(int value) = 0;
    virtual void setProgress(int value) = 0;
    // Dispatches the events that are waiting; never runs the pass itself (see
    // optimizeAllTables), but hands a press it took back to the running pass.
    virtual AfterEvents processPendingEvents() = 0;
};
