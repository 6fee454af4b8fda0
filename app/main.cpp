// The program: the main window, the message loop, nothing else. No database work here; the
// connection is made by the first press.
#include "application.h"
#include "tform1.h"

#include <QIcon>

int main() {
    TApplication Application("quarvel-tables");
    // Every top-level window has its own taskbar entry, so there is no hidden owner window
    // whose entry would have to be given to the main window.
    Application.setTitle(QStringLiteral("Quarvel Tables"));
    Application.setDesktopFileName(QStringLiteral("quarvel-tables"));
    // The installed icon theme's entry; without an installed copy the title bar keeps the
    // desktop's generic icon.
    Application.setWindowIcon(QIcon::fromTheme(QStringLiteral("quarvel-tables")));
    TForm1 Form1;
    Form1.show();
    return Application.exec();
}
