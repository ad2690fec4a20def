#pragma once
// Composite containers whose parts come from the layout and are found by name when their
// screen opens: the IPv4 entry of four octet fields, the OK/cancel pair and the in-screen dialog.
#include <memory>
#include <string>

#include "ovu/container.h"

namespace ovu {

class TextField;
class TextLabel;

class IpAddressField : public Container {
public:
    IpAddressField();
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    void bindFields();
    // Handler bodies.
    void keyDown(TextField& f, int32_t key, int32_t modifiers);
    void keyUp(TextField& f, int32_t key);
    void pressed(Widget& on);

    TextField* octetFields[4] = {nullptr, nullptr, nullptr, nullptr};
    Widget* invalidText = nullptr;
    int trackedCaret = 0;

private:
    TextField* neighbour(const TextField& f, int direction) const;
    void moveTo(TextField* g);
    void nextOctet(const TextField& f);
    void previousOctet(const TextField& f);
};

class OkCancelButton : public Container {
public:
    OkCancelButton();
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;
    void findParts();

    Widget* okButton = nullptr;
    Widget* cancelButton = nullptr;
    Widget* separator = nullptr;
};

class Dialog : public Container {
public:
    Dialog();
    bool readProperties(OvuReader& r) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    void build();
    void rebuild() { build(); }
    void setContent(std::shared_ptr<Widget> w);
    void setText(const std::string& text);
    void show() { visibility = Overlapping; }
    void hide() { visibility = Collapsed; }

    std::shared_ptr<Widget> contentTemplate;

private:
    Container* contentHolder() const;
};

}  // namespace ovu
