#pragma once

#include "gauge_values.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// A horizontal progress bar showing the whole percentage of Progress between MinValue and
// MaxValue, as GaugeValues keeps them. It repaints only when the shown percentage changes,
// and at most once per paint interval: a frame of its screen, and never less than
// minPaintIntervalMs. Assistive technology sees it as a read-only progress bar named
// "Progresso" whose value is the shown percentage, busy while the work it shows runs.
class TGauge : public QWidget {
    Q_OBJECT

public:
    explicit TGauge(QWidget *parent = nullptr);

    int MinValue() const noexcept { return m_values.MinValue(); }
    int MaxValue() const noexcept { return m_values.MaxValue(); }
    int Progress() const noexcept { return m_values.Progress(); }
    // As GaugeValues sets them.
    void setMinValue(int value);
    void setMaxValue(int value);
    void setProgress(int value);
    // As GaugeValues computes it.
    int PercentDone() const noexcept { return m_values.PercentDone(); }

    // Whether the work the gauge shows is running; assistive technology is told of a change.
    bool busy() const noexcept { return m_busy; }
    void setBusy(bool busy);

    // The shortest time between two paints.
    int paintIntervalMs() const;
    static constexpr int minPaintIntervalMs = 100;

    QSize sizeHint() const override;

signals:
    // The shown percentage changed (not merely Progress): at most once per whole percent.
    void percentDoneChanged(int percent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showPercentDone();
    void paintNextFrame();

    GaugeValues m_values;
    bool m_paintDeferred = false;
    bool m_busy = false;
    QTimer m_frameTimer;
};
