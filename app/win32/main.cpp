// The program: the main window and the message loop, nothing else. No database work here; the
// connection is made by the first press.
#include "application.h"
#include "form_design.h"
#include "handles.h"
#include "tform1.h"

#include <commctrl.h>

#include <string>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    // The taskbar's progress bar is a COM object.
    const ComApartment apartment;
    // The themed button of the common controls the manifest asks for.
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    TApplication Application(instance);
    Application.setTitle(std::string(FormDesign::title));
    int exitCode = 1;
    runGuarded([&] {
        TForm1 Form1(Application);
        Application.setMainWindow(Form1.handle());
        Form1.show(show);
        exitCode = Application.Run();
    });
    return exitCode;
}
