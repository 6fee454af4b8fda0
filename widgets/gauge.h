#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// A horizontal progress bar showing the whole percentage of Progress between MinValue and
// MaxValue. Setting any of the three keeps MinValue <= Progress <= MaxValue. It repaints only
// when the shown percentage changes, and at most once per paint interval: a frame of its
// screen, and never less than minPaintIntervalMs. Assistive technology sees it as a read-only
// progress bar named "Progresso" whose value is the shown percentage, busy while the work it
// shows runs.
class TGauge : public QWidget {
    Q_OBJECT

public:
    explicit TGauge(QWidget *parent = nullptr);

    int MinValue() const noexcept { return m_minValue; }
    int MaxValue() const noexcept { return m_maxValue; }
    int Progress() const noexcept { return m_progress; }
    // A minimum above the maximum raises the maximum to it; Progress is clamped.
    void setMinValue(int value);
    // A maximum below the minimum lowers the minimum to it; Progress is clamped.
    void setMaxValue(int value);
    // Clamped into [MinValue, MaxValue].
    void setProgress(int value);

    // 100 * (Progress - MinValue) / (MaxValue - MinValue), cut toward zero; 0 when
    // MaxValue == MinValue.
    int PercentDone() const noexcept;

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
    void valuesChanged();
    void paintNextFrame();

    int m_minValue = 0;
    int m_maxValue = 100;
    int m_progress = 0;
    int m_scheduledPercent = 0; // the percentage the last scheduled paint shows
    bool m_paintDeferred = false;
    bool m_busy = false;
    QTimer m_frameTimer;
};
