/*
 * Steps variables of several integer widths, bools and floats from a start to an end value along
 * easing curves. TweenManager builds tweens from item lists, holds them and advances them in
 * update(); a tween waits out its delay, fires its start notice, reads its start values, then
 * writes an interpolated value each step. Values travel as raw 32-bit patterns that the kind code
 * interprets. Variables are plain pointers, so they must outlive the tween, or belong to its
 * target widget, whose expiry ends the tween before a write.
 */
#include "ovu/tween.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "ovu/widget.h"

namespace IwTween {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float bitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The kind's value of the low bytes, as a float (signed kinds sign-extended).
float asNumber(int32_t kind, uint32_t bits) {
    switch (kind) {
        case TweenInt8: return static_cast<float>(static_cast<int8_t>(bits));
        case TweenUInt8: return static_cast<float>(static_cast<uint8_t>(bits));
        case TweenInt16: return static_cast<float>(static_cast<int16_t>(bits));
        case TweenUInt16: return static_cast<float>(static_cast<uint16_t>(bits));
        case TweenFloat: return bitsFloat(bits);
        default: return static_cast<float>(bits);
    }
}

uint32_t fromItem(int32_t kind, double number) {
    switch (kind) {
        case TweenBool: return number != 0 ? 1u : 0u;
        case TweenFloat: return floatBits(static_cast<float>(number));
        // Going through int32_t keeps negative numbers: -5 becomes 0xFFFFFFFB, whose low byte is
        // still -5 as TweenInt8.
        default: return static_cast<uint32_t>(static_cast<int32_t>(number));
    }
}

// Reads exactly the kind's width, since more would take in neighbouring bytes; small values are
// zero-extended and asNumber() restores the sign.
uint32_t readVariable(int32_t kind, const void* p) {
    switch (kind) {
        case TweenBool:
        case TweenInt8:
        case TweenUInt8: return *static_cast<const uint8_t*>(p);
        case TweenInt16:
        case TweenUInt16: return *static_cast<const uint16_t*>(p);
        default: return *static_cast<const uint32_t*>(p);
    }
}

void writeVariable(int32_t kind, void* p, uint32_t bits) {
    switch (kind) {
        case TweenBool:
        case TweenInt8:
        case TweenUInt8: *static_cast<uint8_t*>(p) = static_cast<uint8_t>(bits); break;
        case TweenInt16:
        case TweenUInt16: *static_cast<uint16_t*>(p) = static_cast<uint16_t>(bits); break;
        default: *static_cast<uint32_t*>(p) = bits; break;
    }
}

// a + b in the kind's own arithmetic (integers wrap at their width).
uint32_t addInKind(int32_t kind, uint32_t a, uint32_t b) {
    switch (kind) {
        case TweenBool: return a;
        case TweenFloat: return floatBits(bitsFloat(a) + bitsFloat(b));
        default: return a + b;  // stored through the kind's width, so wrapping matches
    }
}

uint32_t interpolate(int32_t kind, uint32_t start, uint32_t end, float v) {
    switch (kind) {
        // A bool has no middle: it keeps the start until v is exactly 1.
        case TweenBool: return v == 1.f ? end : start;
        case TweenInt8:
        case TweenUInt8:
        case TweenInt16:
        case TweenUInt16: {
            const float s = asNumber(kind, start), e = asNumber(kind, end);
            return static_cast<uint32_t>(static_cast<int32_t>((e - s) * v + s));
        }
        case TweenInt32: {
            // Only the difference passes through float, and start is added as an integer, so a
            // large start stays exact: 100000001 to 100000005 at 0.5 gives 100000003.
            const int32_t diff = static_cast<int32_t>(end - start);
            return static_cast<uint32_t>(static_cast<int32_t>(static_cast<float>(diff) * v)) + start;
        }
        case TweenUInt32: {
            const uint32_t diff = end - start;
            const float r = static_cast<float>(diff) * v + static_cast<float>(start);
            return static_cast<uint32_t>(static_cast<int64_t>(r));
        }
        default: return floatBits((bitsFloat(end) - bitsFloat(start)) * v + bitsFloat(start));
    }
}

// Zero means unset, as easingParam starts at 0, so an explicit 0 also selects the fallback.
float orDefault(float p, float fallback) { return p == 0.f ? fallback : p; }

}  // namespace

CTween::CTween() : easing(easeLinear) {}

void CTween::cancel() {
    cancelled = true;
    // remove() may release the last reference to this tween, so nothing may touch its members
    // afterwards.
    if (manager) manager->remove(this);
}

void CTween::deliver(int32_t code) {
    if (!hasTarget) return;
    std::shared_ptr<ovu::Widget> w = target.lock();
    if (!w) return;
    TweenEvent e(code);
    e.tween = this;
    e.phase = 1;
    e.status = 0;
    w->dispatchEvent(&e, 1);
}

// With a variable at 10 and an item value of 5, the tween runs 10 to 5; relative makes it 10 to
// 15, and TweenFromValues swaps the ends, so 5 to 10, or 15 to 10 with both.
void CTween::captureStartValues() {
    for (auto& value : values) {
        value.start = readVariable(value.kind, value.variable);
        if (relative) value.end = addInKind(value.kind, value.end, value.start);
        if (!towardsCurrent) std::swap(value.start, value.end);
    }
}

void CTween::writeValues(float v) {
    for (const auto& value : values)
        writeVariable(value.kind, value.variable, interpolate(value.kind, value.start, value.end, v));
}

bool CTween::update(float seconds) {
    if (finished) return true;
    // Checked before time or values move, because the variables may lie inside the expired widget.
    if (hasTarget && target.expired()) return true;
    elapsed += seconds;
    if (elapsed < delay) return false;

    // Position within the current cycle: delay 1, duration 2, two cycles done and 6 s elapsed give
    // (6 - 4 - 1) / 2 = 0.5.
    const float x = (elapsed - static_cast<float>(completedCycles) * duration - delay) / duration;
    float t = x;
    bool endedCycle = false;
    if (mode == TweenModeSingle) {
        if (x > 1.f) t = 1.f;
    } else if (x >= 1.f) {
        // The surplus carries into the next cycle, so x = 1.2 continues at 0.2. One step counts
        // one cycle; after a very long step the following steps catch up one by one.
        t = x - std::trunc(x);
        ++completedCycles;
        endedCycle = true;
    }
    float v = easing(t, easingParam);
    // Odd cycles run backwards by mirroring the eased value, not the time: 0.2 becomes 0.8.
    if (mode == TweenModeYoyo && completedCycles % 2 == 1) v = 1.f - v;

    // Start values are read after onStart and the start event, so changes those make to the
    // variables still count.
    if (!started) {
        started = true;
        if (onStart) onStart(this);
        deliver(ovu::code::TweenStart);
        captureStartValues();
    }
    writeValues(v);

    if (mode == TweenModeSingle) {
        if (t >= 1.f) {
            finished = true;
            started = false;
            if (onComplete) onComplete(this);
            deliver(ovu::code::TweenEnd);
            return true;
        }
        return false;
    }
    if (endedCycle) {
        if (onComplete) onComplete(this);
        deliver(ovu::code::TweenEnd);
    }
    return false;
}

TweenManager::~TweenManager() {
    // Tweens can outlive the manager through outside references, and their cancel() would
    // otherwise follow a dangling pointer.
    for (auto& t : tweens_) t->manager = nullptr;
}

std::shared_ptr<CTween>& TweenManager::tween(std::shared_ptr<CTween>& out, float duration,
                                             std::initializer_list<TweenItem> items) {
    auto t = std::make_shared<CTween>();
    t->duration = duration;
    t->manager = this;
    tweens_.push_back(t);
    for (const TweenItem& item : items) {
        if (item.code == TweenEnd) break;
        switch (item.code) {
            case TweenFromValues: t->towardsCurrent = false; break;
            case TweenModeSingle:
            case TweenModeLoop:
            case TweenModeYoyo: t->mode = item.code; break;
            case TweenDelay: t->delay = static_cast<float>(item.number); break;
            case TweenRelative: t->relative = true; break;
            case TweenEasing: t->easing = item.easing ? item.easing : easeLinear; break;
            case TweenEasingParam: t->easingParam = static_cast<float>(item.number); break;
            case TweenOnStart: t->onStart = item.callback; break;
            case TweenOnComplete: t->onComplete = item.callback; break;
            case TweenTarget:
                // The target is held weakly, so a running tween doesn't keep its widget alive; an
                // empty pointer leaves the tween without a target.
                if (item.target && *item.target) {
                    t->hasTarget = true;
                    t->target = *item.target;
                }
                break;
            default:
                if (item.code >= TweenBool && item.code <= TweenFloat && item.variable)
                    t->values.push_back({item.code, item.variable, fromItem(item.code, item.number), 0});
                break;
        }
    }
    // Replacing out only drops the caller's reference; a tween it held before stays in the manager
    // and keeps running.
    out = t;
    return out;
}

bool TweenManager::update(float seconds) {
    bool running = false;
    for (size_t i = 0; i < tweens_.size();) {
        CTween* t = tweens_[i].get();
        if (t->finished || t->paused) {
            ++i;
            continue;
        }
        // Sampled before the step, so a tween still in its delay, or in its first writing step,
        // doesn't count as running.
        const bool wasStarted = t->started;
        if (t->update(seconds)) {
            t->manager = nullptr;
            // The next tween moves into index i, so i stays put after an erase.
            tweens_.erase(tweens_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
        running = running || wasStarted;
    }
    return running;
}

void TweenManager::cancelAll() {
    for (auto& t : tweens_) {
        t->cancelled = true;
        t->manager = nullptr;
    }
    tweens_.clear();
}

void TweenManager::remove(CTween* t) {
    auto it = std::find_if(tweens_.begin(), tweens_.end(), [t](const auto& p) { return p.get() == t; });
    if (it == tweens_.end()) return;
    (*it)->manager = nullptr;
    tweens_.erase(it);
}

// Easing functions: progress t in [0, 1], parameter p; single precision unless noted.

float easeLinear(float t, float) { return t; }
float easeOne(float, float) { return 1.f; }
float easeZero(float, float) { return 0.f; }
float easePowerIn(float t, float p) { return std::pow(t, orDefault(p, 2.f)); }
float easeRoot(float t, float p) { return std::pow(t, 1.f / orDefault(p, 2.f)); }

float easePowerInOut(float t, float p) {
    p = orDefault(p, 2.f);
    const float u = 2.f * t;
    if (u < 1.f) return 0.5f * std::pow(u, p);
    // u - 2 is negative in this half, so p must be a whole number for pow() to be defined, and s
    // corrects the sign by parity: at t = 0.75, p = 2 gives 0.875 and p = 3 gives 0.9375.
    const float s = (static_cast<int>(p) % 2 != 0) ? 1.f : -1.f;
    return (std::pow(u - 2.f, p) + 2.f * s) * 0.5f * s;
}

namespace {
float sinePower(float q, float p) {
    p = orDefault(p, 1.f);
    return p != 1.f ? std::pow(q, p) : q;
}
}  // namespace

float easeSineIn(float t, float p) { return sinePower(1.f - std::cos(t * kPi / 2.f), p); }
float easeSineOut(float t, float p) { return sinePower(std::sin(t * kPi / 2.f), p); }
float easeSineInOut(float t, float p) { return sinePower((std::cos(kPi * t) - 1.f) * -0.5f, p); }

float easeExpoIn(float t, float p) {
    if (t == 0.f) return 0.f;
    return std::pow(orDefault(p, 2.f), 10.f * (t - 1.f)) - 0.001f;
}

float easeExpoOut(float t, float p) {
    if (t == 1.f) return 1.f;
    return 1.f - std::pow(orDefault(p, 2.f), -10.f * t);
}

float easeExpoInOut(float t, float p) {
    const float u = 2.f * t;
    if (u < 1.f) return 0.5f * std::pow(orDefault(p, 2.f), 10.f * (u - 1.f));
    return 0.5f * (2.f - std::pow(2.f, -10.f * (u - 1.f)));
}

float easeBackIn(float t, float) { return t * t * (2.70158f * t - 1.70158f); }

float easeBackOut(float t, float) {
    const float u = t - 1.f;
    return u * u * (2.70158f * u + 1.70158f) + 1.f;
}

float easeBackInOut(float t, float) {
    const float u = 2.f * t;
    if (u < 1.f) return 0.5f * u * u * (3.5949094f * u - 2.5949094f);
    const float v = u - 2.f;
    return 0.5f * v * v * (3.5949094f * v + 2.5949094f) + 1.f;
}

// Four parabolas split at 4/11, 8/11 and 10/11, each meeting its neighbour at 1: 7.5625 * (4/11)^2
// = 1. The later arcs bottom out at 0.75, 0.9375 and 0.984375.
float easeBounceOut(float t, float) {
    constexpr float k = 7.5625f;
    const double d = t;
    if (d < 0.36363636363636365) return k * t * t;
    if (d < 0.7272727272727273) {
        const float u = t - 0.54545456f;
        return k * u * u + 0.75f;
    }
    if (d < 0.9090909090909091) {
        const float u = t - 0.8181818f;
        return k * u * u + 0.9375f;
    }
    const float u = t - 0.95454544f;
    return k * u * u + 0.984375f;
}

float easeBounceIn(float t, float p) { return 1.f - easeBounceOut(1.f - t, p); }

float easeBounceInOut(float t, float p) {
    if (t < 0.5f) return 0.5f * (1.f - easeBounceOut(1.f - 2.f * t, p));
    return 0.5f * easeBounceOut(2.f * t - 1.f, p) + 0.5f;
}

// Runs backwards, from 1 at t = 0 to 0 at t = 1, so a single tween finishes on its start value.
float easeBounceReverse(float t, float p) { return easeBounceOut(1.f - t, p); }

float easeElasticIn(float t, float p) {
    p = orDefault(p, 6.2831855f);
    if (t == 0.f || t == 1.f) return t;
    return -std::sin((t - 1.f - p / 4.f) * 2.f * kPi / p) * std::pow(2.f, 10.f * (t - 1.f));
}

float easeElasticOut(float t, float p) {
    p = orDefault(p, 6.2831855f);
    if (t == 0.f || t == 1.f) return t;
    return std::sin((t - p / 4.f) * 2.f * kPi / p) * std::pow(2.f, -10.f * t) + 1.f;
}

float easeElasticInOut(float t, float p) {
    p = orDefault(p, 6.2831855f);
    if (t == 0.f || t == 1.f) return t;
    // Both halves meet at 0.5 when u = 0: the sine is -1 there, giving 0.5 in the first formula
    // and 1 - 0.5 in the second.
    const float u = 2.f * t - 1.f;
    const float a = (u - p / 4.f) * 2.f * kPi / p;
    if (u < 0.f) return -0.5f * std::sin(a) * std::pow(2.f, 10.f * u);
    return 0.5f * std::sin(a) * std::pow(2.f, -10.f * u) + 1.f;
}

}  // namespace IwTween
