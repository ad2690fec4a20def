#pragma once
// Toasts: small panels that slide into the owner's "leftMainScreen", stand one under another and go
// away on a click of their close icon or first button; tool hints fade out by themselves.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ovu/container.h"
#include "ovu/tween.h"
#include "ovu/widgets/window_host.h"

namespace ovu {
class Image;
class TextLabel;
class Texture;
}  // namespace ovu

class KVQNotification : public ovu::Container {
public:
    KVQNotification() = default;
    KVQNotification(const KVQNotification& o);
    ~KVQNotification() override;
    void layout() override;
    // Tells `resized` of a size the last layout changed (after the layout: what it moves is laid
    // out at the next frame).
    void drawContent() override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;
    virtual void attach(ovu::WindowHost* owner);

    void armSlideIn(std::function<void(KVQNotification&)> done);
    // Called after a layout that changed the toast's size (the stack makes room for it).
    std::function<void(KVQNotification&)> resized;
    // Called once it has faded out and left the screen (the stack closes up).
    std::function<void(KVQNotification&)> gone;
    // Where its template puts it: a stack of toasts starts at its first toast's place.
    float homeLeft = 0, homeTop = 0;
    // Where room is short the stack shows an older toast compact (its header: who and what) or
    // lets it wait, out of sight, until a toast above it is closed.
    bool compact = false, waiting = false;
    // Its height with its body shown, and the body's share of it (from its last such layout).
    float fullHeight = 0, bodyShare = 0;
    int32_t shownVisibility = ovu::Overlapping, bodyVisibility = ovu::Visible;
    // Up: shown, or waiting for room (not closed).
    bool isUp() const { return getParent() && (visibility != ovu::Collapsed || waiting); }
    void scheduleFadeOut(bool afterDelay);
    void onCloseClicked(ovu::Event* e);
    void onTweenEnd(ovu::Event* e);

    int32_t closeState = 0;
    ovu::Widget* header = nullptr;
    ovu::TextLabel* title = nullptr;
    std::shared_ptr<ovu::Widget> closeIcon;
    ovu::Widget* body = nullptr;
    ovu::TextLabel* firstMessage = nullptr;
    ovu::TextLabel* secondMessage = nullptr;
    ovu::Widget* buttons = nullptr;
    ovu::Widget* firstButton = nullptr;
    ovu::Widget* secondButton = nullptr;
    ovu::Widget* thirdButton = nullptr;
    ovu::WindowHost* owner = nullptr;
    std::shared_ptr<IwTween::CTween> fadeTween, slideTween;
    int32_t slideInCountdown = 0;
    std::function<void(KVQNotification&)> slideInDone;

private:
    float laidOutWidth_ = 0, laidOutHeight_ = 0;
    bool sizeChanged_ = false;
};

class KVQPrintNotification : public KVQNotification {
public:
    KVQPrintNotification() = default;
    KVQPrintNotification(const KVQPrintNotification& o) : KVQNotification(o) {}
    std::shared_ptr<ovu::Widget> clone() const override;
    void attach(ovu::WindowHost* owner) override;

    ovu::Image* thumbnail = nullptr;
    ovu::TextLabel* temperature = nullptr;
};

class NotificationManager {
public:
    explicit NotificationManager(ovu::WindowHost* owner = nullptr) : owner(owner) {}
    ~NotificationManager();

    // Types: 0 tool information, 2 print, 3 and 4 general; null for any other type.
    KVQNotification* show(int type);
    KVQNotification* showMessage(const char* messageKey, const char* titleKey);
    // One toast per printer: the printer's earlier toast, if one is still up, goes.
    KVQPrintNotification* showPrintNotification(const std::string& printerName,
                                                std::shared_ptr<ovu::Texture> thumbnail);
    // The printer's toast that is still up (null when there is none).
    KVQPrintNotification* printNotification(const std::string& printerName) const;
    bool updatePrintNotification(const std::string& printerName, const std::string& statusText, uint32_t colour);
    bool showToolInfo(const std::string& toolName);
    void hideToolInfo();
    void arrange();
    // After a theme switch: every toast up takes its template's new look (a print toast keeps
    // the colour of its news).
    void followTheme();
    void collapseToast(KVQNotification& toast);
    void onToastSettled(KVQNotification& toast);
    // The tool hint's title key: "ttt_" and the name with its first letter upper-cased.
    static std::string toolTitleKey(const std::string& toolName);

    ovu::WindowHost* owner = nullptr;
    std::shared_ptr<ovu::Widget> generalTemplate, printTemplate, toolInfoTemplate;
    std::shared_ptr<KVQNotification> toolInfoToast;
    std::vector<std::weak_ptr<KVQNotification>> toasts;
    // Where the first toast of the stack stands (its template's place); the others stack below
    // it, a column to the right where the area ends.
    float anchorLeft = 0, anchorTop = 0;
    static constexpr float kToastGap = 8;

private:
    std::shared_ptr<KVQNotification> cloneToast(std::shared_ptr<ovu::Widget>& tmpl, const char* name);
    void place(const std::shared_ptr<KVQNotification>& toast);
};

namespace ovu {
// Registers "KVQNotification" and "KVQPrintNotification" with the factories.
void registerNotificationWidgets();
}  // namespace ovu
