// The benchmark's window process: the program's application object and main window,
// driven by WindowRunner. Its first input line carries the server's port and password.
#include "application.h"
#include "window_runner.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Read byte by byte: what follows the first line belongs to the runner's own reads.
std::string readFirstLine() {
    std::string line;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

} // namespace

int main() {
    const std::string first = readFirstLine();
    const auto space = first.find(' ');
    if (space == std::string::npos)
        return 2;
    const auto port = static_cast<unsigned int>(std::strtoul(first.c_str(), nullptr, 10));

    TApplication Application("quarvel-tables");
    Application.setTitle(QStringLiteral("Quarvel Tables"));
    // Each pass gets a fresh window; the runner ends at the end of its input instead.
    Application.setQuitOnLastWindowClosed(false);
    WindowRunner runner(port, first.substr(space + 1));
    return Application.exec();
}
