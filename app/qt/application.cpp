#include "application.h"

#include "error_box_text.h"

#include <QLocale>
#include <QMessageBox>

#include <cstdio>
#include <string>

namespace {

// Qt keeps references to its arguments for the application's lifetime; there is only ever
// one application object.
std::string g_programName;
int g_argc = 1;
char *g_argv[2] = {nullptr, nullptr};

int &programOnlyArgc(const char *programName) {
    g_programName = programName;
    g_argv[0] = g_programName.data();
    g_argc = 1;
    return g_argc;
}

} // namespace

TApplication::TApplication(const char *programName)
    : QApplication(programOnlyArgc(programName), g_argv) {
    // Before any widget: each takes the default as its own locale. Qt's AT-SPI bridge reports
    // it as the application's locale, which screen readers use to pick a voice.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

void TApplication::showException(const std::exception &error) {
    // The text is cut to a length that keeps the box on the screen, whatever a server says.
    QMessageBox box(QMessageBox::Critical, Title(),
                    QString::fromStdString(errorBoxText(error.what())), QMessageBox::Ok,
                    activeWindow());
    // The text comes from the server, which may be anyone: never read it as markup or links.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool TApplication::notify(QObject *receiver, QEvent *event) {
    return handleGuarded([&] { return QApplication::notify(receiver, event); });
}

void showCurrentException() noexcept {
    showHandledException([](const std::exception &error) {
        if (auto *application = qobject_cast<TApplication *>(QCoreApplication::instance()))
            application->showException(error);
        else
            std::fprintf(stderr, "%s\n", error.what());
    });
}
