#pragma once

#include <QObject>

// Makes a held Enter or Return one press of the button it watches (its parent): the
// key's repeated presses are swallowed, as a button already does with a held Space.
class HeldKeyFilter : public QObject {
    Q_OBJECT

public:
    explicit HeldKeyFilter(QObject *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    unsigned long long m_releasedAt = 0; // the window system's time of the last release
};
