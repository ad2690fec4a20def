// The print view drawn under Xvfb, light and dark, against golden pictures (KVQ_UPDATE_GOLDEN=1
// writes them anew): three bed tiles in different states with the estimates beside the printer
// list ("Kelm-A1" printing, "Kelm-B2" ready), and the print toast at the end of a print.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gl_display.h"
#include "golden_image.h"
#include "ovu/font_catalogue.h"
#include "ovu/font_ftgl.h"
#include "ovu/native_window.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "ovu/widgets/image.h"
#include "platform/window.h"
#include "print_panels_fixture.h"
#include "x11_video.h"

using namespace printing;

namespace {

class PrintPanelsPictures : public pptest::PrintViewTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        ASSERT_TRUE(kvqInitVideoOnX11());
        gfxSetGLAttributes(1, 0);
        setSharedGLContext(true);
        shared_ = true;
        // Labels take the default font when the modules build them.
        std::string face = findSystemFont("DejaVu Sans", false, false).file;
        if (face.empty()) face = findSystemFont("Liberation Sans", false, false).file;
        ASSERT_FALSE(face.empty());
        font_ = std::make_unique<ovu::FtglBufferFont>(face.c_str());
        ovu::setDefaultLabelFont(font_.get());
        ovu::registerNotificationWidgets();
        PrintViewTest::SetUp();
        if (HasFatalFailure()) return;
        ovu::installImageLoader(*ui_);
        // The owner draws into a real (hidden) GL window of its own.
        ui_->closeScreen(host_.owner);
        ovu::setNativeWindowFactory(nullptr);
        host_.owner->setWindowWidth(1200, 0);
        host_.owner->setWindowHeight(720, 0);
        host_.owner->backgroundColour = theme() == std::string("dark") ? 0xFF23201Eu : 0xFFF6F4F3u;  // "bg"
        host_.owner->createNativeWindow(ovu::kWindowOpenGL | ovu::kWindowHidden);
        ASSERT_TRUE(host_.owner->window());
        ui_->addWindowScreen(host_.owner);
        toastModule_ = std::make_unique<ovu::Module>(KVQ_PRINTING_TEST_DIR "/data/print_toast.json");
        toastModule_->themeName = theme();
        ovu::ModuleCache cache;
        ASSERT_TRUE(toastModule_->load(cache));
        host_.notifications->printTemplate = toastModule_->maps.namedWidgets.at("printNotification");
        ready_ = true;
    }
    void TearDown() override {
        if (host_.owner && host_.owner->hasNativeWindow()) host_.owner->closeWindow();
        ovu::setDefaultLabelFont(nullptr);
        if (ui_) PrintViewTest::TearDown();
        if (shared_) setSharedGLContext(false);
    }
    std::string theme() const override { return GetParam(); }

    // A bed picture: the plate with one square model on it.
    static std::shared_ptr<BedThumbnail> picture(uint32_t model) {
        const int n = 64;
        std::vector<uint8_t> px(static_cast<size_t>(n * n * 4));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const bool inside = x >= 20 && x < 44 && y >= 20 && y < 44;
                const uint32_t c = inside ? model : 0xFFE0E0E0u;
                uint8_t* p = &px[static_cast<size_t>((y * n + x) * 4)];
                p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF, p[3] = 0xFF;
            }
        return std::make_shared<BedThumbnail>(n, n, std::move(px));
    }

    // The print view: three beds (sliced and selected, printing on A1, failed), A1 printing, B2 ready.
    void printView() {
        connect();
        setupPanels();
        auto sliced = slicedJob();
        sliced->thumbnail = picture(0xFF8C7C1Cu);
        auto printing = slicedJob();
        printing->thumbnail = picture(0xFF3A6BD0u);
        printing->state = kJobPrinting;
        printing->printerKey = "Kelm-A1";
        auto failed = slicedJob();
        failed->thumbnail = picture(0xFF2828C6u);
        failed->state = kJobError;
        showBeds();
        host_.leftMain->layoutKind = ovu::Vertical;
        host_.leftMain->addChild(pages_);
        pages_->widthUnit = pages_->heightUnit = ovu::UnitPercent;
        pages_->widthValue = pages_->heightValue = 1.f;
        bed_->gravity = ovu::End;
        bed_->bedSelectionList->selectItem(sliced->uuid, false);
        bed_->onBedSelected();
        manager_->applyStatusReply(pptest::statusReply("A1", "printing", 205.f, printing->uuid));
        manager_->applyStatusReply(pptest::statusReply("B2", "ready", 24.f));
        widget("Kelm-A1")->setJob(*printing);
        clock_->advance(3 * 60 * 1000 + 30 * 1000);
        panel_->periodicUpdate(true);
        for (int i = 0; i < 3; ++i) list_->updateStatuses();
        job_ = printing;
    }

    // Draws the owner once (textures are made while drawing) and returns its pixels.
    std::vector<uint8_t> draw(int& w, int& h) {
        EXPECT_TRUE(ui_->makeScreenCurrent(host_.owner.get()));
        layout();
        ovu::NativeWindow* win = host_.owner->window();
        w = win->width(), h = win->height();
        platform::OffscreenFramebuffer fbo;
        if (w <= 100 || !fbo.create(w, h)) return {};
        win->begin2d();
        for (int i = 0; i < 2; ++i) {  // texts fill their caches in one frame and show from the next
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            host_.owner->render(ovu::Point2{}, 1.f);
        }
        glFinish();
        auto px = fbo.capture();
        fbo.release();
        return px;
    }

    void expectPicture(const std::string& name) {
        int w = 0, h = 0;
        draw(w, h);  // a first frame places what the bed update added
        const auto px = draw(w, h);
        ASSERT_FALSE(px.empty());
        const std::string file = "printing/print-" + name + "-" + theme() + ".png";
        const char* update = std::getenv("KVQ_UPDATE_GOLDEN");
        if (update && std::string(update) == "1") {
            ASSERT_TRUE(platform::saveRGBAasPNG(std::string(KVQ_SOURCE_DIR) + "/tests/golden/" + file, px.data(), w, h));
            return;
        }
        const std::string out = ::testing::TempDir() + "/print-" + name + "-" + theme() + ".png";
        ASSERT_TRUE(platform::saveRGBAasPNG(out, px.data(), w, h));
        const GoldenResult r = compareWithGolden(out, file);
        EXPECT_TRUE(r.ok) << r.message;
    }

    std::unique_ptr<ovu::FtglBufferFont> font_;
    std::unique_ptr<ovu::Module> toastModule_;
    std::shared_ptr<PrintJob> job_;
    bool ready_ = false;
    bool shared_ = false;
};

TEST_P(PrintPanelsPictures, PrintViewWithBedsEstimatesAndPrinters) {
    if (!ready_) return;
    printView();
    ASSERT_NE(widget("Kelm-A1"), nullptr);
    EXPECT_EQ(panel_->requiredPrintTimeText->getText(), "1:30:00");
    PrintBedButton* tile = bed_->tileFor(job_->uuid);
    ASSERT_TRUE(tile && tile->thumbnail);
    expectPicture("view");
}

TEST_P(PrintPanelsPictures, PrintToastAtTheEndOfAPrint) {
    if (!ready_) return;
    printView();
    PrinterWidget* a1 = widget("Kelm-A1");
    ASSERT_EQ(a1->jobPhase, 2);
    int w = 0, h = 0;
    draw(w, h);  // the widget shows the job's picture, which the toast takes
    manager_->applyStatusReply(pptest::statusReply("A1", "finished", 120.f, job_->uuid));
    list_->updateStatuses();
    ASSERT_FALSE(host_.leftMain->children().empty());
    auto* toast = dynamic_cast<KVQPrintNotification*>(host_.leftMain->children().back().get());
    ASSERT_NE(toast, nullptr);
    toast->slideInCountdown = 0;
    toast->visibility = ovu::Overlapping;
    toast->margin.top = 12;
    toast->margin.left = 12;
    expectPicture("toast");
}

INSTANTIATE_TEST_SUITE_P(Themes, PrintPanelsPictures, ::testing::Values("light", "dark"));

}  // namespace
