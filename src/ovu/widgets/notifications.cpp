/*
 * Shows toasts for tool hints, print news and general messages, and keeps those still up in one
 * stack. A manager clones a toast from a named template, binds its child widgets, puts it on the
 * owner's main screen and arms a slide that starts at its first layout. Closing, fading out, a
 * change of size and the end of the slide all lead back to arrange(), which works out each place
 * afresh. The manager's list holds weak pointers, so the widget tree keeps the toasts alive; only
 * the current tool hint is also held strongly. The order is attach, then place, then fade, because
 * a fade needs a parent.
 */
#include "ovu/widgets/notifications.h"

#include <algorithm>
#include <limits>

#include "ovu/screen.h"
#include "ovu/tween_runtime.h"
#include "ovu/ui_manager.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/text_label.h"

using namespace ovu;

namespace {

// The same half second serves the slide and the fade; the ten seconds are the wait before a fade
// that was asked for with a delay.
constexpr float kTweenSeconds = 0.5f, kFadeDelaySeconds = 10.f;

// The user data is cast without a check, so these handlers may only be registered with the toast
// itself, as attach() does.
KVQNotification* toastOf(Event* e) {
    return static_cast<KVQNotification*>(e->userData);
}
void onToastClose(Event* e) {
    toastOf(e)->onCloseClicked(e);
}
void onTween(Event* e) {
    toastOf(e)->onTweenEnd(e);
}
// Here the user data is the manager, not the toast; the toast is the widget whose handler is
// running.
void onToastAction(Event* e) {
    auto* m = static_cast<NotificationManager*>(e->userData);
    if (auto* t = dynamic_cast<KVQNotification*>(e->current)) m->collapseToast(*t);
}

// Finds a named child and checks its type. A null parent or one that is not a container gives null
// rather than a crash, so lookups can be chained: with no "header", the title simply comes out
// null too. Optional parts pass false to keep their absence out of the log.
template <class T>
T* part(Widget* parent, const char* name, bool required = true) {
    auto* c = dynamic_cast<Container*>(parent);
    T* found = c ? dynamic_cast<T*>(c->getChild(name).get()) : nullptr;
    if (!found && required) logMissingPart("notification", name);
    return found;
}

// Turns a raw child pointer into an owning one by asking the parent, which holds the shared
// pointer. Null in, or no container as parent, gives null out.
std::shared_ptr<Widget> sharedInParent(Widget* w) {
    auto* p = w ? dynamic_cast<Container*>(w->getParent()) : nullptr;
    return p ? p->sharedChild(w) : nullptr;
}

}  // namespace

// ---- toast ----

KVQNotification::KVQNotification(const KVQNotification& o)
    : Container(o), closeState(o.closeState), owner(o.owner), slideInCountdown(o.slideInCountdown),
      slideInDone(o.slideInDone) {}

// Both tweens were given the address of a member of this toast (its opacity or its draw offset),
// so they must stop before the memory goes.
KVQNotification::~KVQNotification() {
    if (fadeTween) fadeTween->cancel();
    if (slideTween) slideTween->cancel();
}

// The copy constructor takes only the state; the children are cloned afterwards, and the copy's
// part pointers are set by a later attach().
std::shared_ptr<Widget> KVQNotification::clone() const {
    auto c = std::make_shared<KVQNotification>(*this);
    cloneChildrenInto(*c);
    return c;
}

// Part pointers, tweens and the resized and gone callbacks are left out, since they belong to one
// particular toast.
void KVQNotification::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    if (auto* t = dynamic_cast<KVQNotification*>(target)) {
        t->closeState = closeState;
        t->owner = owner;
        t->slideInCountdown = slideInCountdown;
        t->slideInDone = slideInDone;
    }
}

// Binds the parts by name and hooks up the events. Call it once for each toast, after its children
// exist: every call adds the handlers again. Apart from closeIcon the parts are raw pointers, good
// only while the children stay in the tree.
void KVQNotification::attach(WindowHost* o) {
    owner = o;
    header = part<Widget>(this, "header");
    title = part<TextLabel>(header, "title");
    closeIcon = sharedInParent(part<Widget>(header, "closeIcon"));
    body = part<Widget>(this, "body");
    firstMessage = part<TextLabel>(body, "firstMessage");
    secondMessage = part<TextLabel>(body, "secondMessage");
    buttons = part<Widget>(this, "buttons", false);
    firstButton = part<Widget>(buttons, "firstButton", false);
    secondButton = part<Widget>(buttons, "secondButton", false);
    thirdButton = part<Widget>(buttons, "thirdButton", false);
    // The first button and the close icon share one handler; onCloseClicked() tells them apart by
    // the name of the event's origin.
    if (firstButton) firstButton->handlers().add(code::Click, onToastClose, this);
    if (closeIcon) closeIcon->handlers().add(code::Click, onToastClose, this);
    handlers().add(code::TweenEnd, onTween, this);
}

// The slide cannot start here because it begins one toast height above the final place, and the
// height is known only after a layout. The countdown goes from 2 to 1 at the first layout, which
// starts the slide, and to 0 when the slide ends.
void KVQNotification::armSlideIn(std::function<void(KVQNotification&)> done) {
    slideInCountdown = 2;
    slideInDone = std::move(done);
}

// Fades to nothing, after ten seconds or at once. It does nothing without a parent, so the toast
// must already be placed.
void KVQNotification::scheduleFadeOut(bool afterDelay) {
    auto* p = dynamic_cast<Container*>(parent);
    if (!p) return;
    // An immediate fade first drops the one still waiting out its delay.
    if (!afterDelay && fadeTween) fadeTween->cancel();
    std::shared_ptr<Widget> self = p->sharedChild(this);
    toolkitTweens().tween(fadeTween, kTweenSeconds,
                          {IwTween::TweenItem::delay(afterDelay ? kFadeDelaySeconds : 0.0),
                           IwTween::TweenItem::targetWidget(&self), IwTween::tweenTo(&opacity, 0.0)});
}

// Closes in two steps: Activate is sent while the toast is still in the tree, so that the manager
// can collapse it and restack, and only then is it removed. closeState is set before that because
// collapseToast() ignores a toast whose state is neither 1 (the icon) nor 2 (the button).
void KVQNotification::onCloseClicked(Event* e) {
    auto* p = dynamic_cast<Container*>(parent);
    if (!p) return;
    if (fadeTween) fadeTween->cancel();
    closeState = e->origin && e->origin->name == "closeIcon" ? 1 : 2;
    // Holds the toast alive until the end of this method; removing it from its parent could
    // otherwise destroy it while its own code runs.
    std::shared_ptr<Widget> keep = p->sharedChild(this);
    Event ev(code::Activate);
    dispatchEvent(&ev, 1);
    // The parent is read again because a handler of Activate may already have taken the toast out.
    if (auto* still = dynamic_cast<Container*>(parent)) still->removeChild(this);
    e->status = kConsumed;
}

// Serves both tweens. The end of the fade removes the toast and then calls gone; the end of
// another tween counts as the end of the slide.
void KVQNotification::onTweenEnd(Event* e) {
    auto* t = static_cast<IwTween::TweenEvent*>(e)->tween;
    if (fadeTween && t == fadeTween.get()) {
        auto* p = dynamic_cast<Container*>(parent);
        if (!p) return;
        std::shared_ptr<Widget> keep = p->sharedChild(this);
        // Removal comes before gone: isUp() asks for a parent, and the restacking must no longer
        // count this toast.
        p->removeChild(this);
        if (auto g = gone) g(*this);
        return;
    }
    if (slideInDone) {
        slideInCountdown = 0;
        // Calls a copy, so the running function survives even if the callback replaces or clears
        // the member.
        auto done = slideInDone;
        done(*this);
    }
}

// Records sizes for the stack and starts an armed slide.
void KVQNotification::layout() {
    Container::layout();
    // Measured only with the body showing, so a compact toast keeps the figures of its last whole
    // layout. With a height of 120 and a body of 60 with margins of 5 and 5, the body's share is
    // 70 and the compact height comes to 50.
    if (body && body->visibility != Collapsed && height > 0) {
        fullHeight = height;
        bodyShare = body->height + body->margin.top + body->margin.bottom;
    }
    if (width != laidOutWidth_ || height != laidOutHeight_) {
        laidOutWidth_ = width, laidOutHeight_ = height;
        sizeChanged_ = true;
    }
    // Runs once for each arming: the step from 2 to 1 starts the slide, and a countdown of 1 fails
    // the first test at later layouts.
    if (slideInCountdown > 1 && --slideInCountdown == 1) {
        auto* p = dynamic_cast<Container*>(parent);
        if (!p) return;
        drawOffsetY = -height;
        std::shared_ptr<Widget> self = p->sharedChild(this);
        toolkitTweens().tween(slideTween, kTweenSeconds,
                              {IwTween::TweenItem::targetWidget(&self), IwTween::tweenTo(&drawOffsetY, 0.0)});
    }
}

// Until a resized callback is set the flag stays up, so the change is reported later rather than
// lost.
void KVQNotification::drawContent() {
    if (!sizeChanged_ || !resized) return;
    // Cleared before the call, so that a change made during the callback is not wiped out
    // afterwards.
    sizeChanged_ = false;
    auto notify = resized;
    notify(*this);
}

std::shared_ptr<Widget> KVQPrintNotification::clone() const {
    auto c = std::make_shared<KVQPrintNotification>(*this);
    cloneChildrenInto(*c);
    return c;
}

// The base goes first, because the lookups below need the body and header it binds.
void KVQPrintNotification::attach(WindowHost* o) {
    KVQNotification::attach(o);
    thumbnail = part<Image>(body, "thumbnail");
    temperature = part<TextLabel>(header, "temperature");
}

// ---- manager ----

NotificationManager::~NotificationManager() {
    // A toast may outlive its manager on the screen: it no longer calls back into it.
    for (auto& w : toasts)
        if (auto t = w.lock()) t->resized = nullptr, t->slideInDone = nullptr, t->gone = nullptr;
    toasts.clear();
}

// The template is fetched by name on first use and kept in the caller's member, hence the
// reference. Both a missing template and one whose clone is not a toast are logged and give null.
std::shared_ptr<KVQNotification> NotificationManager::cloneToast(std::shared_ptr<Widget>& tmpl, const char* name) {
    if (!tmpl && owner) tmpl = owner->templateNamed(name);
    if (!tmpl) {
        logMissingPart("notifications", name);
        return nullptr;
    }
    auto toast = std::dynamic_pointer_cast<KVQNotification>(tmpl->cloneFromTemplate());
    if (!toast) logMissingPart("notifications", name);
    return toast;
}

// Asking for a layout matters beyond the position: the armed slide starts only from layout().
void NotificationManager::place(const std::shared_ptr<KVQNotification>& toast) {
    Container* left = owner ? owner->leftMainScreen() : nullptr;
    if (left) left->addChild(toast);
    else logMissingPart("notifications", "leftMainScreen");
    if (owner)
        if (auto s = owner->ownerScreen()) s->setNeedsLayout();
}

// Builds a toast and joins it to the stack. The returned pointer does not own the toast, so
// callers should fill it in at once and not keep it.
KVQNotification* NotificationManager::show(int type) {
    if (!generalTemplate && owner) generalTemplate = owner->templateNamed("kvqNotification");
    std::shared_ptr<KVQNotification> toast;
    if (type == 0) toast = cloneToast(toolInfoTemplate, "toolInfoNotification");
    else if (type == 2) toast = cloneToast(printTemplate, "printNotification");
    else if (type == 3 || type == 4) toast = cloneToast(generalTemplate, "kvqNotification");
    if (!toast) return nullptr;
    if (type == 0) {
        // One tool hint at a time: the earlier one fades out at once.
        if (toolInfoToast) toolInfoToast->scheduleFadeOut(false);
        toolInfoToast = toast;
    }
    toast->attach(owner);
    toast->armSlideIn([this](KVQNotification& t) { onToastSettled(t); });
    // The template's place must be saved before arrange() runs, since that overwrites the margins.
    toast->homeLeft = toast->margin.left;
    toast->homeTop = toast->margin.top;
    // A toast whose size changes (its first layout, a longer message) moves the ones after it.
    toast->resized = [this](KVQNotification&) { arrange(); };
    // Every toast, tool hints too, takes its place in the one stack: none covers another.
    toast->gone = [this](KVQNotification&) { arrange(); };
    place(toast);
    toasts.push_back(toast);
    toast->handlers().add(code::Activate, onToastAction, this);
    // Comes after place(), as scheduleFadeOut() gives up without a parent.
    if (type == 0) toast->scheduleFadeOut(true);
    arrange();
    return toast.get();
}

KVQNotification* NotificationManager::showMessage(const char* messageKey, const char* titleKey) {
    KVQNotification* t = show(3);
    if (!t) return nullptr;
    if (t->title) t->title->setTextKey(titleKey);
    if (t->firstMessage) t->firstMessage->setTextKey(messageKey);
    if (t->secondMessage) t->secondMessage->visibility = Hidden;
    return t;
}

// Searches from the oldest toast on, by the widget name that showPrintNotification() sets to the
// printer's name.
KVQPrintNotification* NotificationManager::printNotification(const std::string& printerName) const {
    for (const auto& w : toasts) {
        auto t = std::dynamic_pointer_cast<KVQPrintNotification>(w.lock());
        if (t && t->name == printerName && t->isUp()) return t.get();
    }
    return nullptr;
}

KVQPrintNotification* NotificationManager::showPrintNotification(const std::string& printerName,
                                                                 std::shared_ptr<Texture> thumbnail) {
    // A printer's toasts do not pile up: its latest news replaces what it said before.
    while (KVQPrintNotification* earlier = printNotification(printerName)) {
        // Collapsed and not waiting makes isUp() false, so the next search skips this toast and
        // the loop is sure to end, whether or not it has a parent to leave.
        earlier->visibility = Collapsed;
        earlier->waiting = false;
        if (auto* p = dynamic_cast<Container*>(earlier->getParent())) p->removeChild(earlier);
    }
    arrange();
    auto* t = dynamic_cast<KVQPrintNotification*>(show(2));
    if (!t) return nullptr;
    if (t->title) t->title->setTextKey((printerName + " - ").c_str());
    if (t->thumbnail) t->thumbnail->setTexture(std::move(thumbnail));
    // Replaces the name that came with the template; the lookups by printer depend on it.
    t->name = printerName;
    return t;
}

bool NotificationManager::updatePrintNotification(const std::string& printerName, const std::string& statusText,
                                                  uint32_t colour) {
    bool found = false;
    for (auto& w : toasts) {
        auto t = std::dynamic_pointer_cast<KVQPrintNotification>(w.lock());
        // Only a toast still up (or waiting for room): a closed one is no longer the printer's.
        if (!t || t->name != printerName || !t->isUp()) continue;
        found = true;
        if (t->temperature) {
            t->temperature->setText(statusText.c_str());
            t->temperature->colour = colour;
        }
    }
    return found;
}

// Copying the style would also replace the colours that carry a print toast's status and news, so
// they are read first and put back. It uses the templates already held and fetches none, so they
// must be the new theme's before this is called.
void NotificationManager::followTheme() {
    auto restyle = [](const std::shared_ptr<KVQNotification>& t, const std::shared_ptr<Widget>& tmpl) {
        if (!t || !tmpl) return;
        auto* print = dynamic_cast<KVQPrintNotification*>(t.get());
        const uint32_t status = print && print->temperature ? print->temperature->colour : 0;
        const uint32_t news = print && print->firstMessage ? print->firstMessage->colour : 0;
        t->copyStyle(tmpl.get());
        if (print && print->temperature) print->temperature->colour = status;
        if (print && print->firstMessage) print->firstMessage->colour = news;
    };
    for (const auto& w : toasts) {
        auto t = w.lock();
        if (t && t != toolInfoToast)
            restyle(t, dynamic_cast<KVQPrintNotification*>(t.get()) ? printTemplate : generalTemplate);
    }
    restyle(toolInfoToast, toolInfoTemplate);
}

// For example "brush" gives "ttt_Brush". Only a to z is changed, and an empty name gives just
// "ttt_".
std::string NotificationManager::toolTitleKey(const std::string& toolName) {
    std::string k = "ttt_" + toolName;
    if (k.size() > 4 && k[4] >= 'a' && k[4] <= 'z') k[4] = static_cast<char>(k[4] - 'a' + 'A');
    return k;
}

// Returns false and shows nothing when the tool has no text of its own in the translations.
bool NotificationManager::showToolInfo(const std::string& toolName) {
    UIManager* ui = UIManager::instance();
    if (toolName.empty() || !ui) return false;
    std::string text;
    if (!ui->translations().tryTranslate(text, "toolInfo_" + toolName)) return false;
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each "%1" in the text stands for a line break: "Drag%1Click" is shown on two lines. The
        // extra increment skips the digit.
        if (text.compare(i, 2, "%1") == 0) {
            shown.push_back('\n');
            ++i;
        } else {
            shown.push_back(text[i]);
        }
    }
    text.swap(shown);
    KVQNotification* t = show(0);
    if (!t) return false;
    if (t->firstMessage) t->firstMessage->setTextKey(text.c_str());
    if (t->title) t->title->setTextKey(toolTitleKey(toolName).c_str());
    return true;
}

// Removes the hint without a fade. The gone callback runs only after a fade, so the stack is
// closed up by hand here.
void NotificationManager::hideToolInfo() {
    if (toolInfoToast)
        if (auto* p = dynamic_cast<Container*>(toolInfoToast->getParent())) {
            p->removeChild(toolInfoToast.get());
            arrange();
        }
}

void NotificationManager::arrange() {
    // One under the other, oldest at the top, so that each can be read whole (a cascade left
    // only a strip of each older toast). Where the area is too short, the oldest toasts show
    // compact (their header), then wait out of sight, oldest first, until a toast is closed; the
    // newest is always shown whole. A toast still sliding in has its place already.
    std::vector<std::shared_ptr<KVQNotification>> up;
    for (auto& w : toasts)
        if (auto t = w.lock(); t && t->isUp()) up.push_back(std::move(t));
    if (up.empty()) {
        toasts.clear();
        return;
    }
    // The oldest toast still up sets the anchor for the whole column.
    anchorLeft = up.front()->homeLeft;
    anchorTop = up.front()->homeTop;
    // A bottom of zero, or no owner, means there is no limit to the height.
    const float bottom = owner ? owner->toastAreaBottom() : 0;
    const float room = bottom > 0 ? bottom - anchorTop : std::numeric_limits<float>::max();
    // Not laid out whole yet: its present height, whole or compact.
    auto full = [](const KVQNotification& t) {
        if (t.fullHeight > 0) return t.fullHeight;
        return std::max(0.f, t.height) + (t.compact ? t.bodyShare : 0);
    };
    auto shortened = [&](const KVQNotification& t) {
        return t.body && t.bodyShare > 0 ? std::max(0.f, full(t) - t.bodyShare) : full(t);
    };
    const size_t n = up.size();
    std::vector<bool> compact(n, false), waiting(n, false);
    // Starting one gap below zero makes n toasts count n - 1 gaps: three of 100 give 3 * 108 - 8 =
    // 316.
    float total = -kToastGap;
    for (const auto& t : up) total += full(*t) + kToastGap;
    // With those three, bodies of 60 and room for 250, the total falls from 316 to 256 and then to
    // 196, so the two older ones turn compact.
    for (size_t i = 0; i + 1 < n && total > room; ++i) {
        compact[i] = true;
        total -= full(*up[i]) - shortened(*up[i]);
    }
    // Reached with the total still too large only when all but the newest are compact, so the
    // compact height is the right one to take off.
    for (size_t i = 0; i + 1 < n && total > room; ++i) {
        waiting[i] = true;
        total -= shortened(*up[i]) + kToastGap;
    }
    float y = anchorTop;
    bool moved = false;
    for (size_t i = 0; i < n; ++i) {
        KVQNotification& t = *up[i];
        const bool compactNow = compact[i] && !waiting[i];
        // A new layout is requested only if some toast's state or place differs from what it
        // already has.
        if (t.waiting != waiting[i] || t.compact != compactNow || t.margin.top != y || t.margin.left != anchorLeft)
            moved = true;
        // Out of sight while it waits; back as it was shown when room comes.
        if (waiting[i] && !t.waiting) t.shownVisibility = t.visibility, t.visibility = Collapsed;
        else if (!waiting[i] && t.waiting) t.visibility = t.shownVisibility;
        t.waiting = waiting[i];
        // Acts only on a change. Saving the visibility again while compact would record Collapsed,
        // and the body would never come back.
        if (t.body && compactNow != t.compact) {
            if (compactNow) t.bodyVisibility = t.body->visibility, t.body->visibility = Collapsed;
            else t.body->visibility = t.bodyVisibility;
        }
        t.compact = compactNow;
        // A waiting toast takes no room: y stays put and the next one moves into its place.
        if (waiting[i]) continue;
        t.margin.top = y;
        t.margin.left = anchorLeft;
        y += (compactNow ? shortened(t) : full(t)) + kToastGap;
    }
    if (moved && owner)
        if (auto s = owner->ownerScreen()) s->setNeedsLayout();
}

// An Activate that did not come from a close is ignored. Waiting must be cleared as well, since
// isUp() counts a waiting toast even when it is collapsed.
void NotificationManager::collapseToast(KVQNotification& toast) {
    if (toast.closeState != 1 && toast.closeState != 2) return;
    toast.visibility = Collapsed;
    toast.waiting = false;
    arrange();
}

void NotificationManager::onToastSettled(KVQNotification& toast) {
    auto* p = dynamic_cast<Container*>(toast.getParent());
    // Keeps the toast alive while the stack is rearranged.
    std::shared_ptr<Widget> keep = p ? p->sharedChild(&toast) : nullptr;
    arrange();
}

namespace ovu {
void registerNotificationWidgets() {
    registerWidgetFactory<KVQNotification>("KVQNotification");
    registerWidgetFactory<KVQPrintNotification>("KVQPrintNotification");
}
}  // namespace ovu
