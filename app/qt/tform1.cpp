/*
 * Builds the window from the design constants and puts presses and closes to m_pressPolicy. A
 * click reaches button1Clicked, which has the policy run Button1Click under runGuarded; between
 * tables the pass calls dispatchBetweenTables, whose event processing can re-enter button1Clicked
 * or closeEvent. The policy's answer then goes back to the pass as its AfterEvents result.
 */
#include "tform1.h"

#include "application.h"
#include "design_text.h"
#include "form_design.h"
#include "gauge.h"
#include "gauge_progress.h"
#include "held_key_filter.h"
#include "main_window_accessible.h"
#include "optimize_pass.h"
#include "pass_on_desktop.h"
#include "pass_on_desktop_scope.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPushButton>

#include <cstdlib>

TForm1::TForm1(const ConnectionSettings &settings, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    designConnection(UniConnection1, settings);
    UniConnection1.Wait = &m_serverWait;
    designStatements(qryEu, UniConnection1);
    designListing(qryM, qryMTables_in_vendra, UniConnection1, settings);

    setWindowTitle(designText(FormDesign::title));
    QFont designFont(designText(FormDesign::fontFamily));
    designFont.setFamilies({designText(FormDesign::fontFamily), QStringLiteral("Sans Serif")});
    designFont.setStyleHint(QFont::SansSerif);
    designFont.setPixelSize(FormDesign::fontPixels);
    setFont(designFont);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    Button1 = new QPushButton(designText(FormDesign::button1Caption), this);
    Button1->setGeometry(FormDesign::button1Left, FormDesign::button1Top, FormDesign::button1Width,
                         FormDesign::button1Height);
    // Enter and Return press the focused button too, at once where Space presses on release;
    // held, either is one press, as Space is.
    Button1->setAutoDefault(true);
    // Parented to the button, which deletes it.
    new HeldKeyFilter(Button1);
    connect(Button1, &QPushButton::clicked, this, &TForm1::button1Clicked);

    // Must exist before PassOnDesktop, which keeps a reference to it, and before resizeEvent,
    // which dereferences it.
    Gauge1 = new TGauge(this);
    registerMainWindowAccessibility();
    m_desktop = new PassOnDesktop(*this, *Gauge1);

    setFixedSize(FormDesign::clientWidth, FormDesign::clientHeight);
    move(0, 0);
    Button1->setFocus();
}

void TForm1::Button1Click() {
    // Declared first, so it is destroyed last, after progress, even when the pass throws.
    const PassOnDesktopScope onDesktop(*m_desktop);
    m_serverWait.eventsDispatched();
    GaugeProgress progress(*Gauge1, [this] { return dispatchBetweenTables(); });
    optimizeAllTables(qryM, qryMTables_in_vendra, qryEu, progress);
}

// The close waits until press has returned and the pass has unwound; it then goes through
// closeEvent, which asks the policy again.
void TForm1::button1Clicked() {
    if (m_pressPolicy.press([this] { runGuarded([this] { Button1Click(); }); }) ==
        PressPolicy::AfterPress::Close)
        close();
}

PassProgress::AfterEvents TForm1::dispatchBetweenTables() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_serverWait.eventsDispatched();
    return m_pressPolicy.afterDispatch();
}

// An ignored event keeps the window open.
void TForm1::closeEvent(QCloseEvent *event) {
    if (closeAsked())
        QWidget::closeEvent(event);
    else
        event->ignore();
}

bool TForm1::closeAsked() {
    switch (m_pressPolicy.close()) {
    case PressPolicy::OnClose::Close:
        return true;
    case PressPolicy::OnClose::Hold:
        return false;
    case PressPolicy::OnClose::EndProgramNow:
        m_desktop->programEnding();
        // _Exit runs no destructors or atexit handlers and flushes no streams, so the taskbar has
        // to be told before it.
        std::_Exit(0);
    }
    return false;
}

void TForm1::closeAskedWhileBlocked() {
    // Only a press shows a modal box, so the rule holds this close or ends the program.
    runGuarded([this] {
        // close() arrives at closeEvent, so a granted close puts the question to the policy a
        // second time.
        if (closeAsked())
            close();
    });
}

void TForm1::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Docked along the bottom edge over the full width.
    Gauge1->setGeometry(0, height() - FormDesign::gaugeHeight, width(), FormDesign::gaugeHeight);
}
