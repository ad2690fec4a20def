#pragma once
// Toasts: small panels that slide into the owner's "leftMainScreen", stack up in a cascade and go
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
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;
    virtual void attach(ovu::WindowHost* owner);

    void armSlideIn(std::function<void(KVQNotification&)> done);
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
    float anchorLeft = 0, anchorTop = 0;

private:
    std::shared_ptr<KVQNotification> cloneToast(std::shared_ptr<ovu::Widget>& tmpl, const char* name);
    void place(const std::shared_ptr<KVQNotification>& toast);
};

namespace ovu {
// Registers "KVQNotification" and "KVQPrintNotification" with the factories.
void registerNotificationWidgets();
}  // namespace ovu
