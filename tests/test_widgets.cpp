#include "gauge.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <ostream>
#include <vector>

namespace {

// Failure messages name a table row by its label.
template <typename Row>
requires requires(const Row &row) {
    row.label;
}
void PrintTo(const Row &row, std::ostream *os) {
    *os << row.label;
}

// Records, for every paint of the gauge, the percentage it painted.
class PaintRecorder : public QObject {
public:
    std::vector<int> painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            painted.push_back(static_cast<TGauge *>(watched)->PercentDone());
        return false;
    }
};

class GaugePaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        gauge.resize(580, 21);
        gauge.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
        QTest::qWait(3 * intervalMs());
        gauge.installEventFilter(&recorder);
    }

    int intervalMs() const { return gauge.paintIntervalMs(); }

    // Lets every scheduled paint pass.
    void settle() { QTest::qWait(3 * intervalMs()); }

    TGauge gauge;
    PaintRecorder recorder;
};

TEST_F(GaugePaintTest, ChangesWithinOnePercentPaintNothing) {
    gauge.setMaxValue(1000);
    gauge.setMinValue(0);
    for (int progress = 0; progress <= 9; ++progress) {
        gauge.setProgress(progress);
        QCoreApplication::processEvents();
    }
    settle();
    EXPECT_TRUE(recorder.painted.empty());

    gauge.setProgress(10);
    settle();
    EXPECT_EQ(recorder.painted, std::vector<int>{1});
}

TEST_F(GaugePaintTest, ABurstWithinOneIntervalPaintsOnceWithTheLastValue) {
    for (int progress = 1; progress <= 100; ++progress)
        gauge.setProgress(progress);
    settle();

    EXPECT_EQ(recorder.painted, (std::vector<int>{100}));
}

TEST_F(GaugePaintTest, APassThatDispatchesEventsPaintsAtMostOncePerInterval) {
    const int tables = 5000;
    gauge.setMaxValue(tables);
    gauge.setMinValue(0);
    QElapsedTimer clock;
    clock.start();
    for (int done = 1; done <= tables; ++done) {
        gauge.setProgress(done);
        QCoreApplication::processEvents();
    }
    const qint64 elapsedMs = clock.elapsed();
    settle();

    ASSERT_FALSE(recorder.painted.empty());
    EXPECT_EQ(recorder.painted.back(), 100);
    EXPECT_LE(static_cast<qint64>(recorder.painted.size()), elapsedMs / (intervalMs() - 1) + 2)
        << "over " << elapsedMs << " ms";
}

// The gauge as drawn: rows through the middle of the bar.
struct PictureCase {
    const char *label;
    int percent;
};

class GaugePictureTest : public ::testing::TestWithParam<PictureCase> {};

bool isDark(QRgb pixel) {
    return qGray(pixel) < 64;
}
bool isLight(QRgb pixel) {
    return qGray(pixel) > 192;
}

TEST_P(GaugePictureTest, DonePartIsBlackOnWhiteWithTheTextReadableOverBoth) {
    TGauge gauge;
    gauge.resize(580, 21);
    gauge.setProgress(GetParam().percent);
    const QImage image = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    const int doneRight = 1 + (width - 2) * GetParam().percent / 100;

    // A single-line border all round.
    for (int x = 0; x < width; ++x) {
        EXPECT_TRUE(isDark(image.pixel(x, 0))) << "top border at " << x;
        EXPECT_TRUE(isDark(image.pixel(x, height - 1))) << "bottom border at " << x;
    }

    // Away from the text, the done part is black and the rest white.
    const int y = height / 2;
    const int textLeft = width / 2 - 40;
    const int textRight = width / 2 + 40;
    for (int x = 2; x < width - 2; ++x) {
        if (x >= textLeft && x <= textRight)
            continue;
        if (x < doneRight - 1) {
            EXPECT_TRUE(isDark(image.pixel(x, y))) << "done part at " << x;
        } else if (x > doneRight) {
            EXPECT_TRUE(isLight(image.pixel(x, y))) << "rest at " << x;
        }
    }

    // The text: some dark and some light pixels inside the text box, in whatever part it is.
    int dark = 0;
    int light = 0;
    for (int ty = 3; ty < height - 3; ++ty) {
        for (int x = textLeft; x <= textRight; ++x) {
            dark += isDark(image.pixel(x, ty));
            light += isLight(image.pixel(x, ty));
        }
    }
    EXPECT_GT(dark, 10);
    EXPECT_GT(light, 10);
}

INSTANTIATE_TEST_SUITE_P(Gauge, GaugePictureTest,
                         ::testing::Values(PictureCase{"empty", 0}, PictureCase{"half", 50},
                                           PictureCase{"full", 100}),
                         [](const auto &row) { return std::string(row.param.label); });

TEST(GaugeTextTest, HalfDoneTextIsWhiteOverTheDonePartAndBlackOverTheRest) {
    TGauge gauge;
    gauge.resize(580, 21);
    gauge.setProgress(50);
    const QImage image = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // "50%" is centred on the boundary: its left half lies on black, its right half on white.
    int lightOnDone = 0;
    int darkOnRest = 0;
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = image.width() / 2 - 30; x < image.width() / 2 - 2; ++x)
            lightOnDone += isLight(image.pixel(x, y));
        for (int x = image.width() / 2 + 2; x < image.width() / 2 + 30; ++x)
            darkOnRest += isDark(image.pixel(x, y));
    }
    EXPECT_GT(lightOnDone, 5);
    EXPECT_GT(darkOnRest, 5);
}

TEST(GaugeAccessibilityTest, IsAProgressBarWithItsValueAndPercentText) {
    TGauge gauge;
    gauge.setMaxValue(8);
    gauge.setMinValue(0);
    gauge.setProgress(3);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&gauge);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("37%"));
    QAccessibleValueInterface *value = accessible->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 37);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
}

// The taskbar follows the shown percentage, so the gauge says when that changes, and only
// then: a pass over 1,000 tables moves Progress 1,000 times and the percentage 100 times.
TEST(GaugeSignalTest, TellsEachChangeOfTheShownPercentageOnce) {
    TGauge gauge;
    QSignalSpy changes(&gauge, &TGauge::percentDoneChanged);
    gauge.setMaxValue(1000);
    gauge.setMinValue(0);
    for (int table = 1; table <= 1000; ++table)
        gauge.setProgress(table);

    ASSERT_EQ(changes.count(), 100);
    for (int i = 0; i < changes.count(); ++i)
        EXPECT_EQ(changes.at(i).at(0).toInt(), i + 1);
    // A new maximum that leaves the percentage as it is says nothing.
    gauge.setMaxValue(1000);
    EXPECT_EQ(changes.count(), 100);
}

TEST(GaugeAccessibilityTest, IsANamedReadOnlyProgressBarBusyWhileTheGaugeIs) {
    TGauge gauge;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&gauge);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Progresso"));
    EXPECT_TRUE(accessible->state().readOnly);
    EXPECT_FALSE(accessible->state().busy);

    // The state-change events need a screen reader's bus: see the end-to-end test.
    gauge.setBusy(true);
    EXPECT_TRUE(accessible->state().busy);
    gauge.setBusy(false);
    EXPECT_FALSE(accessible->state().busy);
}

// Qt's AT-SPI bridge asks for an object's interfaces in an order of its own (the actions right
// before the value, when it lists them); every question gets the same answer whatever came
// before it.
struct QuestionOrderCase {
    const char *label;
    std::vector<QAccessible::InterfaceType> askedBefore;
};

class GaugeQuestionOrderTest : public ::testing::TestWithParam<QuestionOrderCase> {};

TEST_P(GaugeQuestionOrderTest, AnswersForTheValueWhateverWasAskedBefore) {
    TGauge gauge;
    gauge.setMaxValue(3);
    gauge.setMinValue(0);
    gauge.setProgress(2);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&gauge);
    ASSERT_NE(accessible, nullptr);
    for (const QAccessible::InterfaceType type : GetParam().askedBefore)
        accessible->interface_cast(type);

    QAccessibleValueInterface *value = accessible->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 66);
    EXPECT_EQ(accessible->valueInterface(), value);
}

INSTANTIATE_TEST_SUITE_P(
    Gauge, GaugeQuestionOrderTest,
    ::testing::Values(
        QuestionOrderCase{"first_question", {}},
        QuestionOrderCase{"right_after_the_actions", {QAccessible::ActionInterface}},
        QuestionOrderCase{"after_the_actions_twice",
                          {QAccessible::ActionInterface, QAccessible::ActionInterface}},
        QuestionOrderCase{"after_the_value", {QAccessible::ValueInterface}},
        QuestionOrderCase{"after_the_text", {QAccessible::TextInterface}}),
    [](const auto &row) { return std::string(row.param.label); });

// A reader's step (Increase, Decrease: the bridge sets the value one step on) changes nothing.
TEST(GaugeAccessibilityTest, SettingTheValueChangesNothing) {
    TGauge gauge;
    gauge.setProgress(40);
    QAccessibleValueInterface *value =
        QAccessible::queryAccessibleInterface(&gauge)->valueInterface();
    ASSERT_NE(value, nullptr);
    value->setCurrentValue(41);
    value->setCurrentValue(0);

    EXPECT_EQ(gauge.Progress(), 40);
    EXPECT_EQ(value->currentValue().toInt(), 40);
}

} // namespace
