#include "tform1.h"

#include "application.h"
#include "gauge.h"
#include "gauge_progress.h"
#include "held_key_filter.h"
#include "main_window_accessible.h"
#include "optimize_pass.h"
#include "pass_on_desktop.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPushButton>

#include <utility>

namespace {

constexpr int designClientWidth = 580;
constexpr int designClientHeight = 66;
constexpr int gaugeHeight = 21;

// Counts a running pass for as long as it runs, however it ends, and tells the desktop when
// the outermost one starts and ends (before its error box, if any).
class PassScope {
public:
    PassScope(int &depth, PassOnDesktop &desktop)
        : m_depth(depth)
        , m_desktop(desktop) {
        if (m_depth++ == 0)
            m_desktop.passStarted();
    }
    ~PassScope() {
        if (--m_depth == 0)
            m_desktop.passEnded();
    }
    PassScope(const PassScope &) = delete;
    PassScope &operator=(const PassScope &) = delete;

private:
    int &m_depth;
    PassOnDesktop &m_desktop;
};

} // namespace

TForm1::TForm1(const ConnectionSettings &settings, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    designConnection(UniConnection1, settings);
    UniConnection1.Wait = &m_serverWait;
    designStatements(qryEu, UniConnection1);
    designListing(qryM, qryMTables_in_vendra, UniConnection1, settings);

    setWindowTitle(QStringLiteral("Quarvel Tables"));
    QFont designFont(QStringLiteral("Tahoma"));
    designFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Sans Serif")});
    designFont.setStyleHint(QFont::SansSerif);
    // Pixels, not points: the text keeps its proportion to the fixed pixel geometry below,
    // whatever the font DPI.
    designFont.setPixelSize(11);
    setFont(designFont);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    Button1 = new QPushButton(QStringLiteral("Consertar"), this);
    Button1->setGeometry(8, 8, 75, 25);
    // Enter and Return press the focused button too, at once where Space presses on release;
    // held, either is one press, as Space is.
    Button1->setAutoDefault(true);
    new HeldKeyFilter(Button1);
    connect(Button1, &QPushButton::clicked, this, &TForm1::button1Clicked);

    Gauge1 = new TGauge(this);
    registerMainWindowAccessibility();
    // Reads the application's desktop file name as it is built, so main sets that name before
    // creating the window.
    m_desktop = new PassOnDesktop(*this, *Gauge1);

    setFixedSize(designClientWidth, designClientHeight);
    move(0, 0);
    Button1->setFocus();
}

void TForm1::Button1Click() {
    PassScope inPass(m_passDepth, *m_desktop);
    m_serverWait.eventsDispatched();
    GaugeProgress progress(*Gauge1, [this] { dispatchBetweenTables(); });
    optimizeAllTables(qryM, qryMTables_in_vendra, qryEu, progress);
}

void TForm1::button1Clicked() {
    if (m_serverWait.waiting()) {
        ++m_pressesHeld;
        return;
    }
    press();
}

void TForm1::press() {
    runGuarded([this] { Button1Click(); });
    if (m_passDepth > 0)
        return;
    // The outermost press is over: a press held since its last dispatch has none left to
    // take effect at, and a close held meanwhile is honoured now, after its error box.
    m_pressesHeld = 0;
    if (std::exchange(m_closeRequested, false))
        close();
}

void TForm1::dispatchBetweenTables() {
    // The input queued during the last wait comes first, in its order; then a held press.
    // Like a second queued mouse press, a second held press reaches the nested pass's own
    // first dispatch.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_serverWait.eventsDispatched();
    if (m_pressesHeld > 0) {
        --m_pressesHeld;
        press();
    }
}

void TForm1::closeEvent(QCloseEvent *event) {
    // Closing during a pass would tear the window down under it.
    if (m_passDepth > 0) {
        m_closeRequested = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// At the design size the gauge's top is 66 - 21 = 45, below the button's end at 8 + 25 = 33.
void TForm1::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Docked along the bottom edge over the full width.
    Gauge1->setGeometry(0, height() - gaugeHeight, width(), gaugeHeight);
}
