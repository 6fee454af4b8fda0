#include "gauge.h"

#include "gauge_accessible.h"

#include <QAccessible>
#include <QPainter>
#include <QScreen>

#include <algorithm>

TGauge::TGauge(QWidget *parent)
    : QWidget(parent) {
    registerGaugeAccessibility();
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &TGauge::paintNextFrame);
}

void TGauge::setMinValue(int value) {
    if (m_values.setMinValue(value))
        showPercentDone();
}

void TGauge::setMaxValue(int value) {
    if (m_values.setMaxValue(value))
        showPercentDone();
}

void TGauge::setProgress(int value) {
    if (m_values.setProgress(value))
        showPercentDone();
}

QSize TGauge::sizeHint() const {
    return {100, 21};
}

void TGauge::showPercentDone() {
    const int percent = PercentDone();
    QAccessibleValueChangeEvent event(this, percent);
    QAccessible::updateAccessibility(&event);
    emit percentDoneChanged(percent);
    // The pass may move the gauge thousands of times a second; the first change is painted
    // at once, the rest wait for the paint interval's end and only the latest is painted.
    if (m_frameTimer.isActive()) {
        m_paintDeferred = true;
        return;
    }
    update();
    m_frameTimer.start(paintIntervalMs());
}

void TGauge::paintNextFrame() {
    if (!m_paintDeferred)
        return;
    m_paintDeferred = false;
    update();
    m_frameTimer.start(paintIntervalMs());
}

void TGauge::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

int TGauge::paintIntervalMs() const {
    const QScreen *shownOn = screen();
    const qreal hz = shownOn ? shownOn->refreshRate() : 0.0;
    const int frameMs = hz < 1.0 ? 16 : std::max(1, static_cast<int>(1000.0 / hz + 0.5));
    // Every paint holds up the pass (the server waits for the next statement meanwhile);
    // a percentage read by a person needs no more than a few changes a second.
    return std::max(frameMs, minPaintIntervalMs);
}

void TGauge::paintEvent(QPaintEvent *) {
    // This paint shows the latest value, whatever asked for it.
    m_paintDeferred = false;
    QPainter painter(this);
    const QRect frame = rect();
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    const int percent = PercentDone();

    painter.fillRect(frame, Qt::black);
    painter.fillRect(inner, Qt::white);
    QRect done = inner;
    done.setWidth(static_cast<int>(static_cast<long long>(inner.width()) * percent / 100));
    painter.fillRect(done, Qt::black);

    // The same text twice, each clipped to one part, so it reads over black and over white.
    const QString text = QString::number(percent) + QLatin1Char('%');
    painter.setFont(font());
    painter.setClipRect(inner);
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(done);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, text);
}
