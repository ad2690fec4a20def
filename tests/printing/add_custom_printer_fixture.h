#pragma once
// The custom-printer window on the printer windows' fixtures (fake or real native windows, the
// shipped language file, a printer manager on the simulated service): its own layout module in a
// theme, scripted message boxes, and helpers to open, fill and read back.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ovu/module.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/text_field.h"
#include "printer_windows_fixture.h"
#include "printing/add_custom_printer.h"
#include "scripted_message_box.h"

namespace acptest {

template <class Base>
class AddCustomPrinterFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (this->HasFatalFailure()) return;
        loadModule("light");
    }
    void TearDown() override {
        for (auto& w : opened_)
            if (w->hasNativeWindow()) w->closeWindow();
        opened_.clear();
        Base::TearDown();
    }

    // The layout module in a theme; windows attached afterwards take their form from it.
    void loadModule(const std::string& theme) {
        form_ = std::make_unique<ovu::Module>("ui/add_custom_printer.json");
        form_->themeName = theme;
        ovu::ModuleCache cache;
        ASSERT_TRUE(form_->load(cache));
        this->host_.widgets = form_->maps.namedWidgets;
        theme_ = theme;
    }
    // An attached window, shown over the owner.
    std::shared_ptr<printing::AddCustomPrinter> openWindow() {
        auto w = std::make_shared<printing::AddCustomPrinter>();
        w->attach(&this->host_);
        w->open();
        opened_.push_back(w);
        return w;
    }
    void click(ovu::Widget* w) {
        ASSERT_TRUE(w);
        Base::click(w->shared_from_this());
    }
    static void type(ovu::TextField* f, const std::string& text) {
        ASSERT_TRUE(f);
        f->setText(text.c_str());
    }
    static void fill(printing::AddCustomPrinter& w, const std::string& name, const std::string& x,
                     const std::string& y, const std::string& z) {
        type(w.printerNameTextInput, name);
        type(w.widthTextInput, x);
        type(w.heightTextInput, y);
        type(w.depthTextInput, z);
    }
    std::string printerList() const {
        std::ifstream in(this->manager_->printerStorePath, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::unique_ptr<ovu::Module> form_;
    std::vector<std::shared_ptr<printing::AddCustomPrinter>> opened_;
    std::string theme_;
};

using AddCustomPrinterTest = AddCustomPrinterFixture<pwtest::PrinterWindowsTest>;

}  // namespace acptest
