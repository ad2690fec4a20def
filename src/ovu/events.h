#pragma once
// Widget events: a 32-bit code spelling a four-character tag, delivered through handler lists.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovu {

class Widget;
class PopupMenuItem;

constexpr int32_t tag(const char (&s)[5]) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned char>(s[0])) |
                                static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
                                static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
                                static_cast<uint32_t>(static_cast<unsigned char>(s[3])) << 24);
}

namespace code {
constexpr int32_t Press = tag("TOUC");
constexpr int32_t Move = tag("UOUC");
constexpr int32_t Over = tag("VOUC");
constexpr int32_t Off = tag("WOUC");
constexpr int32_t Enter = tag("XOUC");
constexpr int32_t Leave = tag("YOUC");
constexpr int32_t Release = tag("ZOUC");
constexpr int32_t DoubleClick = tag("_OUC");
constexpr int32_t Click = tag("cOUC");
constexpr int32_t Wheel = tag("dOUC");
constexpr int32_t FocusGained = tag("KEYB");
constexpr int32_t FocusLost = tag("LEYB");
constexpr int32_t KeyDown = tag("MEYB");
constexpr int32_t KeyUp = tag("NEYB");
constexpr int32_t TextChanged = tag("TEXT");
constexpr int32_t TextInput = tag("UEXT");
constexpr int32_t TextEditing = tag("VEXT");
constexpr int32_t CloseRequest = tag("XIND");
constexpr int32_t Timer = tag("TIME");
constexpr int32_t TweenStart = tag("TWEE");
constexpr int32_t TweenEnd = tag("UWEE");
constexpr int32_t FileDrop = tag("FILD");
// Plain codes.
constexpr int32_t Activate = 0;
constexpr int32_t ScrollChanged = 1;
constexpr int32_t WillOpen = 3;
}  // namespace code

// Status values: below 101 nothing stops; 101 finishes this widget's handlers and stops
// bubbling; 102 or more stops at once.
constexpr int32_t kHandled = 101;
constexpr int32_t kConsumed = 102;

template <class T>
class EventTemplate {
public:
    explicit EventTemplate(int32_t c = 0) : code(c) {}
    virtual ~EventTemplate() = default;
    EventTemplate(const EventTemplate&) = default;
    EventTemplate& operator=(const EventTemplate&) = default;

    T* origin = nullptr;
    T* current = nullptr;
    int32_t phase = 1;
    void* userData = nullptr;
    int32_t status = 0;
    bool defaultPrevented = false;
    int32_t code = 0;
};

using Event = EventTemplate<Widget>;
using MenuEvent = EventTemplate<PopupMenuItem>;

class TouchEvent : public Event {
public:
    explicit TouchEvent(int32_t c = code::Press) : Event(c) {}
    bool captureReached = false;
    int32_t buttons = 0;
    int32_t x = 0, y = 0;
    float wheelDelta = 0.f;
    Widget* captureWidget = nullptr;
    bool endPress = false;

    // The current widget takes the pointer capture unless another holds it.
    void capture() {
        if (!captureWidget) captureWidget = current;
    }
    bool isCapturedBy(const Widget* w) const { return w && captureWidget == w; }
    void releaseCapture() {
        if (captureWidget == current) captureWidget = nullptr;
    }
};

class KeyboardEvent : public Event {
public:
    explicit KeyboardEvent(int32_t c = code::KeyDown) : Event(c) {}
    int32_t key = 0;
    int32_t modifiers = 0;
    bool repeat = false;
};

class TextEvent : public Event {
public:
    explicit TextEvent(int32_t c = code::TextInput) : Event(c) {}
    std::string text;
    int32_t start = 0, length = 0;
};

class WindowEvent : public Event {
public:
    explicit WindowEvent(int32_t c = code::CloseRequest) : Event(c) {}
};

// One-shot timer. The target is held weakly; startTimer adds a keep-alive so the target
// lives until the timer fired even when it left its parent.
class TimerEvent : public Event {
public:
    explicit TimerEvent(int32_t c = code::Timer) : Event(c) {}
    uint64_t due = 0;  // due tick while waiting, lateness (ms) when delivered
    std::weak_ptr<Widget> target;
    std::shared_ptr<Widget> keepAlive;
};

class FileDropEvent : public Event {
public:
    explicit FileDropEvent(int32_t c = code::FileDrop) : Event(c) {}
    std::vector<std::string> files;
    int32_t x = 0, y = 0;
};

using HandlerFn = void (*)(Event*);

// A widget's (code, callback, user data) handlers, run in list order.
class HandlerList {
public:
    struct Node {
        int32_t code;
        HandlerFn fn;
        void* data;
    };

    explicit HandlerList(Widget* owner = nullptr) : owner_(owner) {}

    // Removes identical (code, fn, data) nodes first, then appends; returns the count.
    int add(int32_t code, HandlerFn fn, void* data);
    // Removes every node with this code and callback, whatever its data.
    void remove(int32_t code, HandlerFn fn);
    // Removes only the nodes with this code, callback and data.
    void remove(int32_t code, HandlerFn fn, void* data);
    // Removes the callback from every code.
    void removeAll(HandlerFn fn);
    // Runs matching nodes, setting the event's user data; stops above status 101.
    void dispatch(Event* e);
    // Same for menu events (the menu-item base reuses the node storage).
    int count() const;
    bool empty() const { return count() == 0; }
    std::vector<Node> nodes() const;  // live nodes, in order
    void setNodes(std::vector<Node> n);

    Widget* owner() const { return owner_; }
    void setOwner(Widget* w) { owner_ = w; }

private:
    void compact();
    std::vector<Node> nodes_;
    Widget* owner_;
    int running_ = 0;
};

}  // namespace ovu
