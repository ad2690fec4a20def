#pragma once
// Windows, panels and tool bars whose own code comes later. Each keeps the class name the layout
// and the design screen use, records what the design screen does with it ("TopToolbar attach",
// "PreferencesDialog openOnTab 0" ...) and keeps the little state the design screen reads back.
#include <memory>
#include <string>
#include <vector>

#include "ovu/container.h"
#include "ovu/screen.h"

class DesignScreen;

// Calls on the stand-ins, one line each, in order; tests clear it.
std::vector<std::string>& standInCalls();
void recordStandIn(const std::string& line);

// In their own namespace, so that a real class of the same name elsewhere in the program never
// meets its stand-in.
namespace standin {

// A layout widget (panel, tool bar, list) whose class comes later.
class StandInPanel : public ovu::Container {
public:
    virtual const char* className() const = 0;
    virtual void attach(DesignScreen* owner);
    void retranslate() override;
    DesignScreen* owner = nullptr;
};

// An application window whose class comes later.
class StandInWindow : public ovu::Screen {
public:
    StandInWindow();
    virtual const char* className() const = 0;
    // Records the call; a stand-in has no window to show.
    void createWindow() override;
    virtual void attach(DesignScreen* owner);
    void retranslate() override;
    DesignScreen* owner = nullptr;
};

#define KVQ_STANDIN(Base, Name)                                                                   \
    class Name : public Base {                                                                    \
    public:                                                                                       \
        const char* className() const override { return #Name; }                                 \
        std::shared_ptr<ovu::Widget> clone() const override { return std::make_shared<Name>(*this); } \
    }

KVQ_STANDIN(StandInPanel, NavigationBar);
KVQ_STANDIN(StandInPanel, FilamentColourPicker);
KVQ_STANDIN(StandInPanel, FontName);
KVQ_STANDIN(StandInPanel, FontNameList);
KVQ_STANDIN(StandInWindow, PlenaraFileImportWizard);
KVQ_STANDIN(StandInWindow, LithophaneImportWizard);

// The design/print switch: "designButton" or "printButton".
class TopToolbar : public StandInPanel {
public:
    const char* className() const override { return "TopToolbar"; }
    std::shared_ptr<ovu::Widget> clone() const override { return std::make_shared<TopToolbar>(*this); }
    void selectMode(const std::string& button);
    std::string mode = "designButton";
};

class LeftToolbar : public StandInPanel {
public:
    const char* className() const override { return "LeftToolbar"; }
    std::shared_ptr<ovu::Widget> clone() const override { return std::make_shared<LeftToolbar>(*this); }
    void selectTool(const std::string& button);
    void resetToSelectTool();
    void setAlignButtonEnabled(bool on);
    std::string tool = "selectButton";
    bool alignEnabled = false;
};

// The document tab bar: one label per tab, the first "Untitled".
class ObjectTabBar : public StandInPanel {
public:
    const char* className() const override { return "ObjectTabBar"; }
    std::shared_ptr<ovu::Widget> clone() const override { return std::make_shared<ObjectTabBar>(*this); }
    void attach(DesignScreen* owner) override;
    void onTab(int16_t tabId);
    void closeCurrentTab() { recordStandIn("ObjectTabBar closeCurrentTab"); }
    std::string currentLabel() const;
    std::vector<std::string> labels;
    int current = 0;
};

}  // namespace standin
