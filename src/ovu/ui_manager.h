#pragma once
// The toolkit's single runtime object: frame pacing, window screens, timers, tooltips,
// popups, the message box, display metrics, the image cache and the resource folders.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ovu/events.h"
#include "ovu/screen_stack.h"
#include "ovu/texture.h"
#include "ovu/translations.h"

namespace ovu {

class Widget;
class Screen;
class Container;
class PopupMenuItem;
class NativeWindow;
struct NativeMessage;

// Display 0 as the runtime sees it; a failed DPI query leaves ddpi 0.
struct DisplayInfo {
    float ddpi = 0;
    int width = 0, height = 0;
    int usableWidth = 0, usableHeight = 0;
};

// Platform queries the runtime makes; tests replace them.
struct RuntimeHooks {
    std::function<void(DisplayInfo&)> queryDisplay;
    std::function<uint32_t()> mouseButtons;              // current button mask
    std::function<bool(uint64_t now)> stepTweens;        // true while a tween runs
    std::function<void()> pumpEvents;                    // drains and dispatches native events
    std::function<std::shared_ptr<Texture>(const std::string&)> loadImage;
    std::function<void(Widget* tooltip, bool start)> toolTipFade;  // start or cancel the fade-in
    std::function<std::string()> keyboardLanguage;                 // platform::keyboardLanguageAbbreviation
    // The font catalogue's UI font file for a language (may clear differsFromSystem).
    std::function<std::string(const std::string& fontLanguage, bool& differsFromSystem)> uiFontFileForLanguage;
    std::function<void(const std::string& fontFile)> loadUiFont;   // creates fonts when missing, loads the file
    std::function<bool(NativeWindow*, int& x, int& y)> cursorInWindow;  // pointer in a window's client area
    std::function<void(int& x, int& y)> globalPointer;                 // pointer in screen pixels
};

// Resolves a relative name against a base folder ("/" between unless the base ends in one).
std::string resolvePath(const std::string& base, const std::string& relative);

class UIManager {
public:
    UIManager();
    ~UIManager();
    UIManager(const UIManager&) = delete;
    UIManager& operator=(const UIManager&) = delete;

    static UIManager* instance();

    // ---- pacing ----
    bool frame(bool noSwap = false);
    bool processEvents();
    void render(bool noSwap = false);
    // Makes a screen whose window is still hidden current, lays it out and draws it once into its
    // own back buffer, which is not shown. Its first real frame then finds its layout, textures,
    // glyphs, the driver's compiled state and its window's buffers ready, as long as no other
    // window is made current before it (with one shared context, a software driver rebuilds a
    // window's multisampled buffers whenever another window was current in between).
    void drawHidden(const std::shared_ptr<Screen>& s);
    void runUntilQuit();
    void quit() { quit_ = true; }
    bool quitRequested() const { return quit_; }
    // Runs when the program is asked to end from outside (an ending signal), before any window is
    // asked to close: whatever must outlive a question no one may answer is kept here.
    std::function<void()> onOutsideQuit;
    // For a wait that holds the main thread: a quit request from outside that came meanwhile has
    // onOutsideQuit run now; the request stays queued and closes the windows once the wait is over.
    void takePendingOutsideQuit();
    void setAnimating(bool on) { animating_ = on; }
    // Brings the next frame to at most an active frame's interval from now: for a widget that
    // spreads a costly picture over several frames.
    void requestFrameSoon();
    bool isFrameActive() const { return active_; }
    // The user is at work: a mouse button is held, or input (keys, text, pointer, wheel) came
    // within the last withinMs. Animations and timers do not count: an endless one (a caret
    // blinking, a progress bar looping) would make an idle program look busy for ever.
    bool userBusy(uint64_t withinMs) const;
    // Set by the input mapping: a mouse button went down or up during this pass.
    void noteMouseButtons(bool held);

    // ---- window screens ----
    void addWindowScreen(const std::shared_ptr<Screen>& s);
    void closeScreen(const std::shared_ptr<Screen>& s);
    void hideAllWindows();
    bool makeScreenCurrent(const Screen* s);
    std::shared_ptr<Screen> currentScreen() const { return current_; }
    void requestLayout();
    void requestLayoutAll();
    const std::map<uint32_t, std::shared_ptr<Screen>>& windowScreens() const { return screens_; }
    std::shared_ptr<Screen> keyTargetForWindow(uint32_t windowId);
    std::shared_ptr<Widget> focusedWidgetForWindow(uint32_t windowId);
    std::shared_ptr<Widget>& focusedWidgetSlot();
    void* mainWindowHandle() const;
    void setFocusScreen(const std::shared_ptr<Screen>& s) { focusScreen_ = s; }
    void setFocusedWindow(uint32_t windowId);
    std::shared_ptr<Screen> focusScreen() const { return focusScreen_; }

    // ---- input dispatch ----
    // Maps one SDL event (an SDL_Event*) to toolkit events; the default pump calls it.
    void handleSdlEvent(const void* sdlEvent);
    void updateHover(const std::shared_ptr<Widget>& w, int depth);
    void releasePressed();
    void setFocus(const std::shared_ptr<Widget>& w);
    // Focus moved by the keyboard: the focused widget carries a ring in the accent colour until
    // the focus moves another way.
    void setKeyboardFocus(const std::shared_ptr<Widget>& w);
    bool focusRingShown() const { return focusRing_; }
    // Presses and releases a widget as a primary click on it would (pressed widget, press,
    // release, click), for keys that stand for a click.
    void clickFromKeyboard(const std::shared_ptr<Widget>& w);
    // The keys every dialog answers (Escape, Return, keypad Enter, Space, Tab) when the focused
    // widget left them: the handler gets the dialog (the screen's modal overlay, else a dialog
    // window itself) and says whether it used the key. Installed by the widget library. Any other
    // window gets the handler too, not as a dialog: Tab walks it and Space and Return press its
    // focused control, but it has no default button and Escape closes nothing.
    using DialogKeyHandler = bool (*)(Container& dialog, KeyboardEvent& e, bool isDialog);
    static void setDialogKeyHandler(DialogKeyHandler h);
    // Called once a dialog that has just opened (a dialog window, a modal overlay) is laid out:
    // it may give one of its controls the focus. Installed by the widget library.
    using DialogOpenedHandler = void (*)(Container& dialog);
    static void setDialogOpenedHandler(DialogOpenedHandler h);
    // Tells a window's newly opened dialog, once laid out, that it opened (each frame asks).
    void announceOpenedDialog(Screen& s);
    void registerMenuItem(const std::shared_ptr<PopupMenuItem>& item);
    void unregisterMenuItem(const PopupMenuItem* item);
    void dispatchMenuCommand(uintptr_t id, int32_t code);
    // Pushes the toolkit's menu-command event for a window (handled on the next pass).
    void postMenuCommand(uint32_t windowId, uint32_t commandId);
    // Any thread: a message for the application hook, delivered on the UI thread.
    static void postNativeMessage(NativeMessage msg);
    static uint32_t userEventType();

    // ---- timers (any thread) ----
    std::shared_ptr<TimerEvent> startTimer(uint32_t delayMs, Widget* target, std::unique_ptr<TimerEvent> ev);
    std::shared_ptr<TimerEvent> startSharedTimer(uint32_t delayMs, Widget* target, std::shared_ptr<TimerEvent> ev);
    std::shared_ptr<TimerEvent> addTimer(uint32_t delayMs, Widget* target, std::shared_ptr<TimerEvent> ev);
    void ensureTimer(uint32_t delayMs, Widget* target, bool restart);
    size_t pendingTimers();
    uint64_t timerSkips() const { return timerSkips_; }
    std::mutex& timerMutex() { return timerMutex_; }

    // ---- tooltips ----
    void prepareToolTip(uint64_t due, Screen* screen);
    void showToolTip(const char* textKey, int x, int y, bool fade);
    void hideToolTip();
    void setToolTipWidget(const std::shared_ptr<Widget>& w);
    // Pointer routing: the hovered widget changed to one with a tooltip text.
    void scheduleToolTip(Widget* owner, Screen* screen);
    void toolTipPointerMoved();
    void clearToolTipDue() { toolTipDue_ = 0; }
    uint64_t toolTipDue() const { return toolTipDue_; }
    std::shared_ptr<Widget> toolTip() const { return toolTip_; }
    Widget* toolTipOwner() const { return toolTipOwner_; }

    // ---- pointer state kept by the input mapping ----
    void setHovered(const std::shared_ptr<Widget>& w, int depth) { hovered_ = w, hoveredDepth_ = depth; }
    std::shared_ptr<Widget> hovered() const { return hovered_; }
    int hoveredDepth() const { return hoveredDepth_; }
    void setPointer(int x, int y) { pointerX_ = x, pointerY_ = y; }
    int pointerX() const { return pointerX_; }
    int pointerY() const { return pointerY_; }
    std::shared_ptr<Widget> pressed;
    std::shared_ptr<Widget> captured;
    bool focusJustSet = false;

    // ---- popups ----
    // An open popup takes its screen's keyboard: the arrows and Tab move the focus (with its ring)
    // among its controls and stay inside it, Return or Space presses the focused one as a click
    // does, Escape closes it; closed, it gives the focus back to the control that had it when it
    // opened (its opener). Opened by a key, its first control takes the focus at once. A popup
    // whose opener answers these keys over its own rows (a drop-down's list, a menu) is shown with
    // keysByOpener.
    void showPopup(const std::shared_ptr<Widget>& w, bool keysByOpener = false);
    void closePopup();
    // The keys an open popup takes (the arrows, Tab, Return, Space, Escape; null for "focus the
    // first control"): true when the key was used. Installed by the widget library.
    using PopupKeyHandler = bool (*)(Container& popup, KeyboardEvent* e);
    static void setPopupKeyHandler(PopupKeyHandler h) { popupKeyHandler_ = h; }
    std::shared_ptr<Widget> openPopup() const { return popup_; }
    // A popup beside the open one (a submenu opened by hovering its row): a press in either is
    // inside, and it closes with the open popup. Replaces any earlier one.
    void showSubPopup(const std::shared_ptr<Widget>& w);
    void closeSubPopup();
    std::shared_ptr<Widget> openSubPopup() const { return subPopup_; }

    // ---- message box: 0 OK, 1 Cancel, 2 Yes, 3 No, -1 failure ----
    // Shown over `over` (else the current screen) and, with no title given, titled as that window:
    // a box a window raises outside its own input (a hand-over, a finished download) names it
    // over, not whichever window was drawn last.
    int showMessageBox(uint32_t flags, const std::string& message, const char* title = nullptr,
                       const Screen* over = nullptr);
    // A window that takes all input while it is open (the toolkit's message box): the others get
    // no pointer, keys, menu commands or close requests (a close request raises it instead).
    void setModalWindow(const std::shared_ptr<Screen>& s) { modal_ = s; }
    std::shared_ptr<Screen> modalWindow() const { return modal_.lock(); }
    // False while a window is modal over s (a window s owns is shown, s is disabled, or a box
    // owned by no window is up); with no window given, false while any window is modal.
    bool takesInput(const Screen* s) const;
    // The window that holds the input over s: the box owned by no window, else the last of the
    // chain of shown windows owned by s.
    std::shared_ptr<Screen> windowOver(const Screen* s) const;
    // Menu shortcuts and menu commands act only for a top-level window that takes input and is no
    // dialog.
    bool shortcutsAct(const Screen* s) const;

    // ---- display ----
    float updateDisplayDpi();
    float uiScale() const { return uiScale_; }
    float dpiScale() const { return dpiScale_; }
    void setUserScale(float s);
    int displayWidth() const { return displayW_; }
    int displayHeight() const { return displayH_; }
    int displayMinimum() const { return displayMin_; }
    int usableWidth() const { return usableW_; }
    int usableHeight() const { return usableH_; }

    // ---- resources ----
    std::shared_ptr<Texture> getImage(const std::string& name);
    void* loadCursor(const std::string& imageName, int hotX, int hotY);  // SDL_Cursor*
    void setResourceFolder(const std::string& folder);
    const std::string& resourceFolder() const { return resourceFolder_; }
    void setImageFolder(const std::string& p) { imageFolder_ = resourcePath(p); }
    void setFontFolder(const std::string& p) { fontFolder_ = resourcePath(p); }
    const std::string& imageFolder() const { return imageFolder_; }
    const std::string& fontFolder() const { return fontFolder_; }
    std::string resourcePath(const std::string& name) const { return resolvePath(resourceFolder_, name); }

    Translations& translations() { return *translations_; }
    // Switches the lookup language (and, from the system, the keyboard's font language) and the
    // UI font; true when anything changed.
    bool setLanguage(const char* code, bool fromSystem);
    void onInputLanguageChange();
    const std::string& fontLanguage() const { return fontLanguage_; }
    const std::string& uiFontFile() const { return uiFontFile_; }
    void setTranslations(std::unique_ptr<Translations> t) { translations_ = std::move(t); }

    ScreenStack& screenStack() { return stack_; }
    // The current screen's modal overlay (an empty reference without a current screen).
    std::shared_ptr<Container> showOverlay(std::shared_ptr<Widget> w, bool dimmed = true);
    RuntimeHooks& hooks() { return hooks_; }
    void setGlobalHandlers(HandlerList* l) { globalHandlers_ = l; }
    HandlerList* globalHandlers() const { return globalHandlers_; }
    using MessageHook = void (*)(const NativeMessage& msg, void* userData);
    void setMessageHook(MessageHook f, void* userData) { messageHook_ = f, messageHookData_ = userData; }

private:
    bool makeEntryCurrent(const std::shared_ptr<Screen>& s);
    void timerStep(uint64_t now);
    void toolTipStep(uint64_t now);
    std::shared_ptr<TimerEvent> enqueue(uint32_t delayMs, Widget* target, std::shared_ptr<TimerEvent> ev, bool keepAlive);
    static void popupInsideHandler(Event* e);
    static void popupCloseHandler(Event* e);

    std::unique_ptr<Translations> translations_;
    std::string fontLanguage_, uiFontFile_;
    RuntimeHooks hooks_;
    int displayW_ = 0, displayH_ = 0, displayMin_ = 0, usableW_ = 0, usableH_ = 0;
    float dpiScale_ = 0, uiScale_ = 1, userScale_ = 1;
    std::shared_ptr<Screen> current_;
    std::unordered_map<std::string, std::shared_ptr<Texture>> images_;
    std::shared_ptr<Screen> focusScreen_;
    std::shared_ptr<Widget> hovered_;
    int hoveredDepth_ = 0;
    int pointerX_ = 0, pointerY_ = 0;
    std::string resourceFolder_, imageFolder_, fontFolder_;
    bool popupPressInside_ = false;
    std::shared_ptr<Widget> popup_, subPopup_;
    // The open popup's opener (the control focused when it opened, with its ring or not) and
    // whether the popup takes the keys itself.
    std::weak_ptr<Widget> popupOpener_;
    bool popupOpenerRing_ = false;
    bool popupTakesKeys_ = false;
    bool popupFocusFirst_ = false;  // opened by a key: its first control takes the focus once drawn
    // True while a key stands for a click (clickFromKeyboard): a popup it opens was opened by keys.
    bool keyboardClick_ = false;
    static PopupKeyHandler popupKeyHandler_;
    // The open popup when it takes the keys of screen s.
    Container* keyedPopupOn(const Screen& s) const;
    // A popup joins the current screen with the handler that tells presses inside it from outside;
    // detaching empties its slot and takes it and its anchored overlays off again.
    void attachPopup(const std::shared_ptr<Widget>& w);
    void detachPopup(std::shared_ptr<Widget>& slot);
    std::weak_ptr<Screen> modal_;
    bool quit_ = false;
    bool outsideQuitTaken_ = false;  // onOutsideQuit ran for the queued request
    bool quitAfterModal_ = false;    // an outside quit came while a box waited for its answer
    std::map<uint32_t, std::shared_ptr<Screen>> screens_;
    MessageHook messageHook_ = nullptr;
    void* messageHookData_ = nullptr;
    std::vector<std::shared_ptr<TimerEvent>> timers_;
    std::mutex timerMutex_;
    std::atomic<uint64_t> timerSkips_{0};
    std::shared_ptr<Widget> toolTip_;
    Widget* toolTipOwner_ = nullptr;
    uint64_t toolTipDue_ = 0;
    bool active_ = false;
    uint64_t nextFrame_ = 0;
    bool mouseHeld_ = false;
    bool sawButtons_ = false;
    bool sawInput_ = false;
    uint64_t lastInputMs_ = 0;
    bool animating_ = false;
    HandlerList* globalHandlers_ = nullptr;
    ScreenStack stack_;
    std::vector<std::weak_ptr<PopupMenuItem>> menuItems_;
    uint32_t inputFlags_ = 0;
    bool focusRing_ = false;
    // A key pressed and not yet seen released, and the window that had the keyboard at its press.
    // Its repeats act there only; any window's getting the keyboard afterwards takes it back.
    struct HeldKey {
        int scancode = 0;
        unsigned rawCode = 0;  // the window system's code, when its own press was seen
        std::weak_ptr<Screen> owner;
    };
    std::vector<HeldKey> keysDown_;
    // The window system's keys down, from its own events. One a window's getting the keyboard
    // found up (released while another program had it, or since, its release still queued)
    // is in doubt: its next press is a repeat only as soon after the last as repeats come.
    struct RawKey {
        unsigned code = 0;
        uint64_t lastMs = 0;
        bool inDoubt = false;
    };
    std::vector<RawKey> rawDown_;
    unsigned repeatDelayMs_ = 660;
    int lastRaw_ = 0;  // the window system's key event just before this one: +1 a fresh press, 2 a repeat, -1 a release
    unsigned lastRawCode_ = 0;
    bool dropText_ = false;  // the text of a key press that did not act
    bool chordText_ = false;  // the text the X server gives right behind a chord's key press
    void rawKey(const void* sdlEvent);
    void dialogKey(Screen& s, KeyboardEvent& e);
    void drawFocusRing(Screen& s);
    uint32_t buttonsMask_ = 0;
    std::vector<std::string> dropFiles_;
    bool cursorPositionInWindow(NativeWindow* w, int& x, int& y);

    void routePointer(const void* sdlEvent);
    void windowEvent(const void* sdlEvent);
    // The window's close request; closed unless a handler prevents it.
    void requestWindowClose(const std::shared_ptr<Screen>& s);
    // A quit from outside (SIGTERM, SIGHUP): the first window's close request, kept for when the
    // box that waits for its answer is gone.
    void outsideQuit();
    void keyEvent(const void* sdlEvent);
    void textEvent(const void* sdlEvent);
    void deliverNativeMessage(const NativeMessage& m);
};

// A native message handed to the application hook: number, tag word, byte count and an owned
// copy of the data (valid for the whole delivery, made on the sending thread).
struct NativeMessage {
    uint32_t message = 0;
    uint64_t dwData = 0;
    uint32_t cbData = 0;
    std::vector<uint8_t> data;
    uint32_t windowId = 0;
};
constexpr uint32_t kMessageInputLanguageChange = 0x0051;
constexpr uint32_t kMessageMenuCommand = 0x0111;
constexpr uint32_t kMessageCopyData = 0x004A;

class WidgetFactory;
// The 27 built-in widget classes in registration order.
extern const char* const kBuiltinWidgetClasses[27];
// Supplies the factory of a built-in class that the widget library implements (null when it
// has none yet); installed before initToolkit, which registers all of them in order.
using BuiltinFactoryLookup = std::unique_ptr<WidgetFactory> (*)(const char* name);
void setBuiltinFactoryLookup(BuiltinFactoryLookup fn);
void registerBuiltinFactories();

// A release that ends a press taken on the same widget (where it arose, or the one handling it):
// a button acts on that alone, never on a press that began elsewhere or slid off it.
bool isClickRelease(const Event* e);

void initToolkit(const char* resourceFolder);
void shutdownToolkit();

}  // namespace ovu
