#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <string>

class TForm1;

// Drives the program's main window from the benchmark: reads one command per line on
// standard input, inside the running message loop as a click would arrive, and answers each
// with one line on standard output ("ok ..." or "error <message>"). Quits at end of input.
class WindowRunner : public QObject {
    Q_OBJECT

public:
    WindowRunner(unsigned int port, std::string password);
    ~WindowRunner() override;

private:
    void readCommands();
    std::string run(const std::string &command);
    void showForm(const std::string &database);

    unsigned int m_port = 0;
    std::string m_password;
    std::string m_pending;
    std::unique_ptr<TForm1> m_form;
    QSocketNotifier m_input;
};
