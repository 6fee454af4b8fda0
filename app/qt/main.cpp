// The program: the main window, the message loop, nothing else. No database work here; the
// connection is made by the first press.
#include "application.h"
#include "design_text.h"
#include "form_design.h"
#include "tform1.h"
#include "window_icon.h"

int main() {
    TApplication Application("quarvel-tables");
    // Qt gives the main window its own taskbar entry, as it does every top-level window;
    // the desktop file name ties that entry to the installed menu entry.
    Application.setTitle(designText(FormDesign::title));
    Application.setDesktopFileName(QStringLiteral("quarvel-tables"));
    Application.setWindowIcon(windowIcon());
    TForm1 Form1;
    Form1.show();
    return Application.exec();
}
