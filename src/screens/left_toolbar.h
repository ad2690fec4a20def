#pragma once
// The column of tools left of the canvas: the tool rows (select, text, mirror, align, knife,
// stretch, sculpt, support), the shapes pop-out that adds primitive solids and shape files, the
// boolean pop-out with its red preview of the operands, and the text tool's dialog.
#include <memory>
#include <string>

#include "ovu/container.h"

class DesignScreen;
class SceneEditor;
class PopOutIcon;
class TextEditDialog;
namespace ovu {
class SelectionList;
}

// The boolean preview's operand colour.
constexpr uint32_t kBooleanPreviewRed = 0xff4040ffu;

class LeftToolbar : public ovu::Container {
public:
    ~LeftToolbar() override;
    std::shared_ptr<ovu::Widget> clone() const override;

    void attach(DesignScreen* screen);
    // Back to the select row without a change event, handle mode 0; the current editor.
    SceneEditor* resetToSelectTool();
    void setAlignButtonEnabled(bool enabled);
    // Selects a tool row without a change event (the menus follow the editor's tool this way).
    void selectTool(const std::string& button);
    std::string selectedTool() const;

    void onToolButton(ovu::Event* e);
    void onPopOutButtonTouched(ovu::Event* e);
    void onClickAfterPopOut(ovu::Event* e);
    void onShapeButton(ovu::Event* e);
    void onBooleanChoice(ovu::Event* e);
    void previewBooleanChoice(ovu::Event* e);
    void addTextFromTextTool(ovu::Event* e);

    // The actions by name, as the handlers run them.
    void runTool(const std::string& id);
    // Runs the row the keyboard has chosen (Return or Space on the focused bar).
    void runFocusedTool();
    void addShape(const std::string& name);
    void runBoolean(const std::string& name);
    void previewBoolean(const std::string& name);
    void addText(const std::string& text);

    DesignScreen* designScreen = nullptr;
    ovu::SelectionList* toolTab = nullptr;
    std::shared_ptr<ovu::Widget> textToolDialog;
    ovu::Widget* alignButton = nullptr;
    TextEditDialog* textToolDialogView = nullptr;
    PopOutIcon* flexiShapesButton = nullptr;
    PopOutIcon* booleanButton = nullptr;
    std::shared_ptr<ovu::Widget> openedPopOut;

private:
    SceneEditor* editor() const;
    void notifySelection();
    void hidePopOutHint();
};
