#pragma once

#include "guarded_call.h"

#include <QApplication>
#include <QString>

#include <exception>

// The application object. It sees no command line (Qt gets the program's name only; Qt's
// environment variables still apply), tells the desktop that its texts are Brazilian
// Portuguese (the default locale, whatever the user's own), and shows every error that escapes
// a handler in one modal error box captioned with its Title.
class TApplication : public QApplication {
    Q_OBJECT

public:
    explicit TApplication(const char *programName = "quarvel-tables");

    QString Title() const { return applicationDisplayName(); }
    void setTitle(const QString &title) { setApplicationDisplayName(title); }

    // Shows `error` in the critical error box and returns when the user has closed it.
    // showCurrentException (guarded_call.h) shows through the running TApplication, or writes
    // to stderr when the application is not a TApplication.
    void showException(const std::exception &error);

    // Last resort for an exception that an event handler let out; handlers are meant to
    // run under runGuarded so that nothing ever unwinds through Qt.
    bool notify(QObject *receiver, QEvent *event) override;
};
