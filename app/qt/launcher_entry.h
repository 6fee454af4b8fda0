#pragma once

#include <QString>

#include <chrono>

// The program's entry in the desktop's taskbar or dock, as the launcher API
// (com.canonical.Unity.LauncherEntry) shows it: a progress bar over the entry's icon. Each
// change is one Update signal on the session bus, sent without waiting for anyone; KDE
// Plasma's task manager, Dash to Dock (Ubuntu's dock) and Plank listen for that signal alone
// and forget an entry whose sender leaves the bus, so nothing is exported for them to ask.
// Without a session bus, nothing is sent and nothing fails.
class LauncherEntry {
public:
    // desktopFileName: the menu entry's name without ".desktop" (QGuiApplication's
    // desktopFileName), which the docks match against their own entries; empty: no entry,
    // nothing is sent.
    explicit LauncherEntry(const QString &desktopFileName);

    // Shows the bar at `share` (0 to 1) of its length.
    void showProgress(double share);
    // Takes the bar away.
    void hideProgress();
    // Takes the bar away and waits, at most `limit`, until the bus has the signal: for a
    // program about to end at once, whose queued signals would go with it. A bus that does
    // not answer within `limit` may never pass it on.
    void hideProgressWithin(std::chrono::milliseconds limit);

    const QString &appUri() const noexcept { return m_appUri; }

private:
    void update(const QVariantMap &properties);

    QString m_appUri;
};
