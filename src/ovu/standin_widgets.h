#pragma once
// Minimal built-in widget classes used until the widget library installs its own through
// setBuiltinFactoryLookup: they read the base keys, and labels and images what they show.
#include <memory>
#include <string>

#include "ovu/container.h"
#include "ovu/widget_factory.h"

namespace ovu::standin {

class TextLabel : public Widget, public TextKeyed {
public:
    std::shared_ptr<Widget> clone() const override { return std::make_shared<TextLabel>(*this); }
    bool readProperties(OvuReader& r) override;
    void measureContent() override;
    void drawContent() override;
    void setTextKey(const char* key) override;
    void retranslate() override;
    const std::string& textKey() const override { return key_; }
    const std::string& shownText() const override { return text_; }

private:
    std::string key_, text_;
};

class Image : public Widget {
public:
    std::shared_ptr<Widget> clone() const override { return std::make_shared<Image>(*this); }
    bool readProperties(OvuReader& r) override;
    void measureContent() override;
    void drawContent() override;
    std::string file;
};

class Overlay : public Container, public Anchored {
public:
    std::shared_ptr<Widget> clone() const override;
    bool readProperties(OvuReader& r) override;
    bool isFloating() const override { return true; }
    Widget* anchor() const override { return anchor_.get(); }

private:
    std::shared_ptr<Widget> anchor_;
};

// The built-in classes these stand-ins supply (null for names they do not know).
std::unique_ptr<WidgetFactory> factoryFor(const char* name);

}  // namespace ovu::standin
