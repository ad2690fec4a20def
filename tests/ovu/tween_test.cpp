/*
 * Drives tweens by calling update() on a manager with fixed time steps, so no clock is involved,
 * and checks the variables they write, the callbacks they make and the events they send to a
 * target widget. Callbacks append letters to one global string, which the fixture clears before a
 * test, while widget events go to a log owned by the test. Tweens write through plain pointers to
 * test locals, so no update may follow once those are gone. The last part compares the easing
 * functions with double-precision formulas, paired by their position in a table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "ovu/tween.h"
#include "ovu/widget.h"

using namespace IwTween;

namespace {

std::string g_calls;
void onStartCb(CTween*) { g_calls.push_back('S'); }
void onCompleteCb(CTween*) { g_calls.push_back('C'); }

// Records the codes of tween events reaching a widget.
struct EventLog {
    std::vector<int32_t> codes;
    static void handler(ovu::Event* e) {
        auto* log = static_cast<EventLog*>(e->userData);
        log->codes.push_back(e->code);
        // The downcast holds because widgetWithLog registers this handler for the two tween codes
        // only.
        EXPECT_NE(static_cast<TweenEvent*>(e)->tween, nullptr);
    }
};

// The handlers keep a raw pointer to the log, so the log must outlive the widget. The tests
// declare it before the widget, which destroys it after.
std::shared_ptr<ovu::Widget> widgetWithLog(EventLog& log) {
    auto w = std::make_shared<ovu::Widget>();
    w->handlers().add(ovu::code::TweenStart, &EventLog::handler, &log);
    w->handlers().add(ovu::code::TweenEnd, &EventLog::handler, &log);
    return w;
}

}  // namespace

class Tween : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
    TweenManager manager;
};

TEST_F(Tween, SingleFloatRunsToItsEndAndLeaves) {
    float x = 0;
    std::shared_ptr<CTween> t;
    manager.tween(t, 0.4f, {tweenTo(&x, 1.0), TweenItem::onComplete(onCompleteCb)});
    // A step of 0.1 s is a quarter of the 0.4 s duration, so a linear run from 0 to 1 gains 0.25
    // per update.
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int step = 0; step < 4; ++step) {
        manager.update(0.1f);
        EXPECT_NEAR(x, expected[step], 1e-6f) << step;
        // The update that reaches the end also removes the tween; no further pass is needed.
        EXPECT_EQ(manager.size(), step < 3 ? 1u : 0u) << step;
        EXPECT_EQ(g_calls, step < 3 ? "" : "C") << step;
    }
    // t still holds the tween after the manager has dropped it, so its final state can be read.
    EXPECT_TRUE(t->finished);
    EXPECT_EQ(t->manager, nullptr);
}

TEST_F(Tween, DelayThenStartWithEventAndRunningReport) {
    EventLog log;
    auto w = widgetWithLog(log);
    float x = 3;
    std::shared_ptr<CTween> t;
    manager.tween(t, 1.f, {tweenTo(&x, 5.0), TweenItem::delay(0.5), TweenItem::onStart(onStartCb),
                           TweenItem::targetWidget(&w)});
    // update() reports whether a tween was running in that step; the waiting step and the starting
    // step both give false.
    EXPECT_FALSE(manager.update(0.25f));  // waiting
    EXPECT_EQ(x, 3.f);
    EXPECT_EQ(g_calls, "");
    EXPECT_FALSE(manager.update(0.25f));  // starts now, at progress 0
    EXPECT_EQ(g_calls, "S");
    EXPECT_EQ(log.codes, std::vector<int32_t>{ovu::code::TweenStart});
    EXPECT_EQ(x, 3.f);
    EXPECT_TRUE(manager.update(0.25f));  // running
    // A quarter of the way from 3 to 5: 3 + 2 x 0.25 = 3.5. The delay does not count towards the
    // progress.
    EXPECT_NEAR(x, 3.5f, 1e-6f);
}

TEST_F(Tween, FromValuesRelativeAndIntegerKinds) {
    float f = 1;
    int16_t s = 10;
    uint8_t alpha = 255;
    bool flag = false;
    int32_t big = -100;
    uint32_t ubig = 10;
    std::shared_ptr<CTween> a, b, c;
    // Here the given 0 is the start and the variable's own 1 becomes the end, so f runs from 0 up
    // to 1.
    manager.tween(a, 1.f, {tweenTo(&f, 0.0), TweenItem::option(TweenFromValues)});
    // The given 5 is added to the starting value, so s ends at 10 + 5 = 15.
    manager.tween(b, 1.f, {tweenTo(&s, 5), TweenItem::option(TweenRelative)});
    manager.tween(c, 1.f, {tweenTo(&alpha, 0), tweenTo(&flag, 7), tweenTo(&big, 100), tweenTo(&ubig, 20)});
    manager.update(0.f);  // start: every value at its start
    EXPECT_EQ(f, 0.f);
    EXPECT_EQ(s, 10);
    EXPECT_EQ(alpha, 255);
    manager.update(0.5f);
    EXPECT_NEAR(f, 0.5f, 1e-6f);
    EXPECT_EQ(s, 12);  // 10 + 5 x 0.5, integer part
    // 255 x 0.5 = 127.5, and the fraction is cut off rather than rounded.
    EXPECT_EQ(alpha, 127);
    EXPECT_FALSE(flag);  // a flag changes only on the final step
    EXPECT_EQ(big, 0);
    EXPECT_EQ(ubig, 15u);
    manager.update(0.5f);
    EXPECT_EQ(f, 1.f);
    EXPECT_EQ(s, 15);
    EXPECT_EQ(alpha, 0);
    EXPECT_TRUE(flag);
    EXPECT_EQ(big, 100);
    EXPECT_EQ(manager.size(), 0u);
}

TEST_F(Tween, LoopAndYoyoCycles) {
    EventLog log;
    auto w = widgetWithLog(log);
    float loop = 0, yoyo = 0;
    std::shared_ptr<CTween> a, b;
    manager.tween(a, 1.f, {tweenTo(&loop, 1.0), TweenItem::option(TweenModeLoop),
                           TweenItem::onComplete(onCompleteCb), TweenItem::targetWidget(&w)});
    manager.tween(b, 1.f, {tweenTo(&yoyo, 1.0), TweenItem::option(TweenModeYoyo)});
    // The elapsed times are 0.4, 0.8, 1.2, 1.6 and 2.0 of a 1 s cycle. The loop keeps the
    // remainder, so 1.2 gives 0.2, while the yoyo turns back, so 1.2 gives 0.8 and 1.6 gives 0.4.
    // The callback belongs to the loop alone and fires as it passes 1 s and 2 s.
    struct Step {
        float loop, yoyo;
        const char* calls;
    } steps[] = {{0.4f, 0.4f, ""}, {0.8f, 0.8f, ""}, {0.2f, 0.8f, "C"}, {0.6f, 0.4f, "C"}, {0.0f, 0.0f, "CC"}};
    for (const auto& s : steps) {
        manager.update(0.4f);
        EXPECT_NEAR(loop, s.loop, 1e-5f);
        EXPECT_NEAR(yoyo, s.yoyo, 1e-5f);
        EXPECT_EQ(g_calls, s.calls);
    }
    // Two finished cycles send two end events but no second start event.
    EXPECT_EQ(log.codes, (std::vector<int32_t>{ovu::code::TweenStart, ovu::code::TweenEnd, ovu::code::TweenEnd}));
    EXPECT_EQ(manager.size(), 2u);
}

TEST_F(Tween, CancelTargetDeathAndPause) {
    float x = 0, y = 0, z = 0;
    std::shared_ptr<CTween> a, b, c;
    EventLog log;
    auto w = widgetWithLog(log);
    manager.tween(a, 1.f, {tweenTo(&x, 1.0), TweenItem::onComplete(onCompleteCb)});
    manager.tween(b, 1.f, {tweenTo(&y, 1.0), TweenItem::targetWidget(&w), TweenItem::onComplete(onCompleteCb)});
    manager.tween(c, 1.f, {tweenTo(&z, 1.0)});
    manager.update(0.25f);
    manager.update(0.25f);

    // Cancelling unlinks the tween from its manager at once and leaves x where it stood, without
    // calling onComplete.
    a->cancel();
    EXPECT_TRUE(a->cancelled);
    EXPECT_EQ(a->manager, nullptr);
    EXPECT_NEAR(a->elapsed, 0.5f, 1e-6f);  // the creator's reference still reads it
    // The tween does not keep its target alive. The next update finds the widget gone and drops b
    // before writing y, which stays at 0.5.
    w.reset();                              // b's target dies
    c->paused = true;
    manager.update(0.25f);
    EXPECT_EQ(manager.size(), 1u);  // a cancelled, b dropped
    EXPECT_FALSE(manager.update(0.25f));  // only the paused tween is left: nothing runs
    EXPECT_NEAR(x, 0.5f, 1e-6f);
    EXPECT_NEAR(y, 0.5f, 1e-6f);
    EXPECT_NEAR(z, 0.5f, 1e-6f);
    EXPECT_NEAR(c->elapsed, 0.5f, 1e-6f);
    EXPECT_EQ(g_calls, "");
    EXPECT_EQ(log.codes, std::vector<int32_t>{ovu::code::TweenStart});

    c->paused = false;
    // Time spent paused is not made up: z goes on from 0.5 to 0.75.
    EXPECT_TRUE(manager.update(0.25f));
    EXPECT_NEAR(z, 0.75f, 1e-6f);
    a->cancel();  // a second cancel is harmless

    manager.cancelAll();
    EXPECT_TRUE(c->cancelled);
    EXPECT_EQ(manager.size(), 0u);
}

TEST_F(Tween, DestroyedManagerUnlinksHeldTweens) {
    std::shared_ptr<CTween> t;
    float x = 0;
    {
        // The manager dies at the end of this block while t still holds the tween. Its destruction
        // must clear the tween's manager pointer, or the cancel() below would follow a dangling
        // one.
        TweenManager local;
        local.tween(t, 1.f, {tweenTo(&x, 1.0)});
        EXPECT_EQ(t->manager, &local);
    }
    EXPECT_EQ(t->manager, nullptr);
    t->cancel();
    EXPECT_TRUE(t->cancelled);
}

// Double-precision references of the easing formulas.
namespace {

double dpow(double b, double e) { return std::pow(b, e); }
constexpr double kPi = std::numbers::pi;

double bounceOutRef(double t) {
    const double k = 7.5625;
    if (t < 0.36363636363636365) return k * t * t;
    if (t < 0.7272727272727273) return k * (t - 0.54545456) * (t - 0.54545456) + 0.75;
    if (t < 0.9090909090909091) return k * (t - 0.8181818) * (t - 0.8181818) + 0.9375;
    return k * (t - 0.95454544) * (t - 0.95454544) + 0.984375;
}

// A parameter of 0 or 1 leaves the curve as it is; another value is used as a power on top of it.
double sineRef(double q, double p) {
    p = p == 0 ? 1 : p;
    return p != 1 ? dpow(q, p) : q;
}

// The case numbers are positions in the fns table of the test below, so the two must change
// together. In the cases that read p, 0 selects a default value.
double reference(int which, double t, double p) {
    switch (which) {
        case 0: return t;
        case 1: return 1;
        case 2: return 0;
        case 3: return dpow(t, p == 0 ? 2 : p);
        case 4: return dpow(t, 1 / (p == 0 ? 2 : p));
        case 5: {
            p = p == 0 ? 2 : p;
            const double u = 2 * t;
            if (u < 1) return 0.5 * dpow(u, p);
            // The sign makes the second half rise to 1 for odd and even powers alike. At t = 0.75,
            // u - 2 is -0.5: power 3 gives (-0.125 + 2) x 0.5 = 0.9375, and power 2 gives (0.25 -
            // 2) x 0.5 x -1 = 0.875.
            const double s = static_cast<int>(p) % 2 != 0 ? 1 : -1;
            return (dpow(u - 2, p) + 2 * s) * 0.5 * s;
        }
        case 6: return sineRef(1 - std::cos(t * kPi / 2), p);
        case 7: return sineRef(std::sin(t * kPi / 2), p);
        case 8: return sineRef((std::cos(kPi * t) - 1) * -0.5, p);
        case 9: return t == 0 ? 0 : dpow(p == 0 ? 2 : p, 10 * (t - 1)) - 0.001;
        // The start is exactly 0 by the special case, but the end is 1 - 0.001 = 0.999.
        case 10: return t == 1 ? 1 : 1 - dpow(p == 0 ? 2 : p, -10 * t);
        case 11: {
            const double u = 2 * t;
            // The parameter is the base of the first half only; the second half uses 2. With p =
            // 3, t = 0.75 still gives 0.5 x (2 - 1/32) = 0.984375.
            return u < 1 ? 0.5 * dpow(p == 0 ? 2 : p, 10 * (u - 1)) : 0.5 * (2 - dpow(2, -10 * (u - 1)));
        }
        // Dips below zero before rising: t = 0.5 gives 0.25 x (1.35079 - 1.70158), about -0.088.
        case 12: return t * t * (2.70158 * t - 1.70158);
        case 13: return (t - 1) * (t - 1) * (2.70158 * (t - 1) + 1.70158) + 1;
        case 14: {
            const double u = 2 * t, v = u - 2;
            return u < 1 ? 0.5 * u * u * (3.5949094 * u - 2.5949094) : 0.5 * v * v * (3.5949094 * v + 2.5949094) + 1;
        }
        case 15: return bounceOutRef(t);
        case 16: return 1 - bounceOutRef(1 - t);
        case 17: return t < 0.5 ? 0.5 * (1 - bounceOutRef(1 - 2 * t)) : 0.5 * bounceOutRef(2 * t - 1) + 0.5;
        case 18: return bounceOutRef(1 - t);
        default: {
            const double period = p == 0 ? 6.2831855 : p;
            // Both ends are returned exactly, since the damped sine only comes near them. For case
            // 20 with period 3, t = 0.5 gives sin(-30 degrees) x 1/32 + 1 = 0.984375.
            if (t == 0 || t == 1) return t;
            if (which == 19) return -std::sin((t - 1 - period / 4) * 2 * kPi / period) * dpow(2, 10 * (t - 1));
            if (which == 20) return std::sin((t - period / 4) * 2 * kPi / period) * dpow(2, -10 * t) + 1;
            const double u = 2 * t - 1, a = (u - period / 4) * 2 * kPi / period;
            return u < 0 ? -0.5 * std::sin(a) * dpow(2, 10 * u) : 0.5 * std::sin(a) * dpow(2, -10 * u) + 1;
        }
    }
}

}  // namespace

TEST(Easing, EveryFunctionMatchesItsFormula) {
    const EasingFunction fns[] = {easeLinear,      easeOne,        easeZero,          easePowerIn,   easeRoot,
                                  easePowerInOut,  easeSineIn,     easeSineOut,       easeSineInOut, easeExpoIn,
                                  easeExpoOut,     easeExpoInOut,  easeBackIn,        easeBackOut,   easeBackInOut,
                                  easeBounceOut,   easeBounceIn,   easeBounceInOut,   easeBounceReverse,
                                  easeElasticIn,   easeElasticOut, easeElasticInOut};
    // Non-zero parameters: an odd power for the in-out power rule, a base, a period.
    const float params[] = {0.f, 3.f};
    for (int i = 0; i < static_cast<int>(std::size(fns)); ++i)
        for (float p : params)
            for (float t : {0.f, 0.25f, 0.5f, 0.75f, 1.f}) {
                // The functions work on floats and the reference on doubles, so the comparison
                // allows 1e-5.
                const double ref = reference(i, t, p);
                if (std::isnan(ref)) continue;  // e.g. a negative base to a fractional power
                EXPECT_NEAR(fns[i](t, p), ref, 1e-5) << "function " << i << " t " << t << " p " << p;
            }
    // Ends of the table that callers rely on.
    EXPECT_EQ(easeBounceOut(1.f, 0.f), 1.f);
    EXPECT_EQ(easeElasticOut(1.f, 0.f), 1.f);
    EXPECT_NEAR(easePowerInOut(1.f, 2.f), 1.f, 1e-6f);
}
