// The program: the main window and the message loop, nothing else. No database work here; the
// connection is made by the first press.
#include "application.h"
#include "form_design.h"
#include "handles.h"
#include "running_mark.h"
#include "tform1.h"

#include <commctrl.h>

#include <string>

namespace {

// Every DLL loaded from here on (the ones the system loads for the window, COM and the
// network, and any name handed to LoadLibrary) comes from System32: never from the program's
// own folder, the current folder or PATH, where anyone may have put one. This runs before
// every other constructor, the runtime's own among them: the stack protector's setup asks the
// system's crypto provider for its guard, and the provider loads DLLs of its own.
[[gnu::constructor(101)]] void loadDllsFromSystem32Only() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    // From the start to the end: the installer must not replace the program while it runs.
    const RunningMark running;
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
