#pragma once

// What the optimisation pass needs of the window: the gauge's three values and one round
// of dispatching the events that are waiting.
class PassProgress {
public:
    virtual ~PassProgress() = default;
    virtual void setMaxValue(int value) = 0;
    virtual void setMinValue(int value) = 0;
    virtual void setProgress(int value) = 0;
    virtual void processPendingEvents() = 0;
};
