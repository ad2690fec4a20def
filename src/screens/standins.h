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

KVQ_STANDIN(StandInWindow, PlenaraFileImportWizard);
KVQ_STANDIN(StandInWindow, LithophaneImportWizard);

}  // namespace standin
