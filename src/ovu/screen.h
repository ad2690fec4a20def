#pragma once
// Root of a widget tree and owner of one native window.
#include <map>
#include <memory>
#include <string>

#include "ovu/container.h"
#include "ovu/native_window.h"

namespace ovu {

class PopupMenu;
class MenuBar;

using NamedWidgets = std::map<std::string, std::shared_ptr<Widget>>;

// Creates native windows for screens; the SDL one by default, fakes in tests.
class NativeWindowFactory {
public:
    virtual ~NativeWindowFactory() = default;
    virtual std::shared_ptr<NativeWindow> create(const std::string& title, int width, int height, uint32_t flags,
                                                 const std::string& iconPath) = 0;
    // Current display mode of display 0 (width and height); false when unknown.
    virtual bool displayMode(int& width, int& height) = 0;
};
NativeWindowFactory& nativeWindowFactory();
void setNativeWindowFactory(NativeWindowFactory* f);  // not owned; null restores SDL's

constexpr uint32_t kWindowOpenGL = 0x2, kWindowHidden = 0x8, kWindowBorderless = 0x10, kWindowResizable = 0x20,
                   kWindowMinimized = 0x40, kWindowMaximized = 0x80;
constexpr uint32_t kStyleMinimizeBox = 0x20000;

class Screen : public Container {
public:
    Screen();
    Screen(const Screen& o);
    ~Screen() override;

    void measureContent() override;
    bool resolveSize(int flags) override;
    void layout() override;
    bool readProperties(OvuReader& r) override;
    void retranslate() override;
    virtual void createWindow();
    virtual NamedWidgets loadWidgets() { return {}; }
    virtual void onStateChanged(int32_t /*state*/) {}

    void createNativeWindow(uint32_t flags);
    NativeWindow* window() const { return window_.get(); }
    void setWindow(std::shared_ptr<NativeWindow> w) { window_ = std::move(w), laidOut = false; }
    bool hasNativeWindow() const { return window_ && window_->exists(); }
    Screen* parentScreen() const { return dynamic_cast<Screen*>(parent); }

    void setNeedsLayout() { needsLayout = true; }
    // relayout with 15 before the first layout and 7 after it.
    virtual void relayoutScreen();
    bool skipsDrawing() const;

    void showWindow();
    void hideWindow();
    // Drops the window's focused control (it is told it lost the focus).
    void forgetFocus();
    // Shown, or asked to show at its first layout.
    bool isWindowShown() const { return window_ && window_->exists() && (showPending || !window_->isHidden()); }
    void activateWindow();
    void closeWindow();
    void setWindowEnabled(bool on);

    const std::string& title() const { return title_; }
    const std::string& titleKey() const { return titleKey_; }
    void setWindowTitle(const char* key);
    void setWindowTitleText(const std::string& t);
    void setWindowWidth(float value, int32_t unit);
    void setWindowHeight(float value, int32_t unit);
    void setWindowMenu(std::shared_ptr<PopupMenu> m);
    std::shared_ptr<PopupMenu> windowMenu() const { return menu_; }
    // The toolkit-drawn bar of the window menu (made when the native window exists).
    std::shared_ptr<MenuBar> menuBar() const { return bar_; }
    void attachNativeMenu();
    void setBorderless(bool on);
    void setState(int32_t s);
    int32_t state() const { return state_; }

    std::shared_ptr<Container> showModalOverlay(std::shared_ptr<Widget> w, bool dimmed);
    void closeOverlay();
    std::shared_ptr<Container> overlay() const { return overlay_; }
    void setOverlay(std::shared_ptr<Container> o) { overlay_ = std::move(o); }

    void beginDrag(std::shared_ptr<Widget> w, Point2 offset, bool useWidgetItself);
    std::shared_ptr<Widget> dragWidget() const { return drag_; }
    bool isDragging() const { return dragging_; }

    std::shared_ptr<Widget> focusedWidget;
    // A dialog window: Escape asks it to close, Return presses its default button, Tab walks its
    // controls (the same keys a modal overlay on any screen answers).
    bool dialogKeys = false;
    // Set when the window or its modal overlay opens: its first laid-out frame tells the dialog
    // it opened (UIManager::setDialogOpenedHandler).
    bool openedUnannounced = false;
    // The window's parts in reading order: Tab walks the controls of each part in turn (each
    // part's in its own order), then those in no part. Empty: the layout's order.
    std::vector<std::weak_ptr<Widget>> keyboardOrder;
    bool needsLayout = true;
    bool laidOut = false;
    bool showPending = false;
    bool explicitWidth = false, explicitHeight = false;
    float windowWidth = 0, windowHeight = 0;
    std::string icon;
    uint32_t windowFlags = kWindowOpenGL;
    uint32_t styleBits = kStyleMinimizeBox;
    // Height of a drawn menu bar above the content (0 without a window menu).
    float menuBarHeight = 0;

protected:
    static void dragHandler(Event* e);

    std::shared_ptr<Container> overlay_;
    std::string title_;
    std::string titleKey_;
    std::shared_ptr<PopupMenu> menu_;
    std::shared_ptr<MenuBar> bar_;
    int32_t state_ = 0;
    std::shared_ptr<NativeWindow> window_;
    std::shared_ptr<Widget> drag_, prevDrag_;
    Point2 dragOffset_;
    bool dragging_ = false;
};

// The widget stored under exactly that name, as the asked class; null when absent or another class.
template <class T>
T* findNamedWidget(const NamedWidgets& map, const std::string& name) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : dynamic_cast<T*>(it->second.get());
}

}  // namespace ovu
