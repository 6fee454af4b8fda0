#include "tform1.h"

#include "application.h"
#include "gauge.h"
#include "gauge_progress.h"
#include "held_key_filter.h"
#include "optimize_pass.h"

#include <QCloseEvent>
#include <QPushButton>

namespace {

constexpr int designClientWidth = 580;
constexpr int designClientHeight = 66;
constexpr int gaugeHeight = 21;

// Counts a running pass for as long as it runs, however it ends.
class PassScope {
public:
    explicit PassScope(int &depth)
        : m_depth(depth) {
        ++m_depth;
    }
    ~PassScope() { --m_depth; }
    PassScope(const PassScope &) = delete;
    PassScope &operator=(const PassScope &) = delete;

private:
    int &m_depth;
};

} // namespace

TForm1::TForm1(const ConnectionSettings &settings, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    designConnection(UniConnection1, settings);
    designStatements(qryEu, UniConnection1);
    designListing(qryM, qryMTables_in_vendra, UniConnection1, settings);

    setWindowTitle(QStringLiteral("Quarvel Tables"));
    QFont designFont(QStringLiteral("Tahoma"));
    designFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Sans Serif")});
    designFont.setStyleHint(QFont::SansSerif);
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

    setFixedSize(designClientWidth, designClientHeight);
    move(0, 0);
    Button1->setFocus();
}

void TForm1::Button1Click() {
    {
        PassScope inPass(m_passDepth);
        GaugeProgress progress(*Gauge1);
        optimizeAllTables(qryM, qryMTables_in_vendra, qryEu, progress);
    }
    closeIfRequested();
}

void TForm1::button1Clicked() {
    runGuarded([this] { Button1Click(); });
    // A pass that failed leaves its close request to be honoured once its error was shown.
    closeIfRequested();
}

void TForm1::closeIfRequested() {
    if (m_passDepth > 0 || !m_closeRequested)
        return;
    m_closeRequested = false;
    close();
}

void TForm1::closeEvent(QCloseEvent *event) {
    // The pass runs on this thread and dispatches events between tables: closing now would
    // tear the window down under it. The request waits for the outermost pass to return.
    if (m_passDepth > 0) {
        m_closeRequested = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Docked along the bottom edge over the full width.
    Gauge1->setGeometry(0, height() - gaugeHeight, width(), gaugeHeight);
}
