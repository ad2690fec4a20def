// Panel bars, pop-out icons, the filament colour picker and the font list, built from the shipped
// layout's templates.
#include <fstream>

#include "formats/document/fonts_provider.h"
#include "ovu/font_catalogue.h"
#include "ovu/widgets/drawers.h"
#include "ovu/widgets/image_array.h"
#include "ovu/widgets/overlay.h"
#include "screens/font_chooser.h"
#include "screens/panel_bar.h"
#include "temp_xdg.h"
#include "toolbars_fixture.h"

namespace {

// Sets only the requested size. The laid-out width and height that the tests compare are there
// only after a frame has run.
std::shared_ptr<ovu::Container> box(float w, float h) {
    auto c = std::make_shared<ovu::Container>();
    c->layoutKind = ovu::Vertical;
    c->widthValue = w, c->heightValue = h;
    return c;
}

// Stacks an optional neighbour, 250 high, over a drawer, 150 high, in a holder of 400. The two
// fill the holder exactly, so whatever a drag takes from one must turn up in the other and their
// sum stays 400.
class PanelBarGl : public ToolbarsGl {
protected:
    void SetUp() override {
        ToolbarsGl::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before the screen is used.
        if (IsSkipped() || HasFatalFailure()) return;
        show();
        auto t = named("panelBar");
        ASSERT_NE(t, nullptr);
        // The layout holds the bar as a template, so the tests work on a clone and leave the
        // shared widget as it was.
        bar = std::dynamic_pointer_cast<PanelBar>(t->cloneFromTemplate());
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->movable);
        holder = box(300, 400);
        holder->visibility = ovu::Overlapping;
        drawer = std::make_shared<DrawerWidget>();
        drawer->layoutKind = ovu::Vertical;
        drawer->widthValue = 300, drawer->heightValue = 150;
        drawer->addChild(bar);
        // 118 of the drawer's 150 go to the content, which leaves 32 beside it for the bar.
        content = box(300, 118);
        drawer->addChild(content);
        // A raw pointer: the drawer's child list and the fixture's own member keep the content
        // alive.
        drawer->content = content.get();
    }
    // Order matters: the neighbour goes into the holder first because the bar pairs itself with
    // the widget standing before its drawer. The closing frame gives the widgets the positions
    // that drag() and the tests read.
    void place(bool withNeighbour) {
        if (withNeighbour) {
            neighbour = box(300, 250);
            holder->addChild(neighbour);
        }
        holder->addChild(drawer);
        screen_->addChild(holder);
        frame();
    }
    // A pointer event on the bar as the toolkit routes it while the bar may hold the capture.
    void drag(int32_t code, int y) {
        ovu::TouchEvent e(code);
        e.buttons = code == ovu::code::Release ? 1 : 1;
        e.x = static_cast<int>(bar->layoutX + 10);
        e.y = y;
        // The capture goes into the event and is read back after dispatch. A Move thus reaches the
        // bar with the capture its Press took, or with null if it took none; without this round
        // trip every event would look like the first one.
        e.captureWidget = captured;
        e.origin = bar.get();
        bar->dispatchEvent(&e, 1);
        captured = e.captureWidget;
    }
    std::shared_ptr<PanelBar> bar;
    std::shared_ptr<ovu::Container> holder, content, neighbour;
    std::shared_ptr<DrawerWidget> drawer;
    ovu::Widget* captured = nullptr;
};

// Handlers are registered as plain function pointers with a null data argument, so the counts live
// at namespace scope. They outlast a test, which is why each test zeroes its counter before use.
int changes = 0;
void countChange(ovu::Event*) { ++changes; }
int laterPresses = 0;
void countPress(ovu::Event*) { ++laterPresses; }

}  // namespace

// Arrow image 1 goes with an open drawer and image 0 with a closed one. The index changes as soon
// as the click is accepted, not when the animation ends.
TEST_F(PanelBarGl, TheArrowOpensAndClosesTheDrawerWithItsAnimationOnce) {
    place(true);
    ASSERT_FALSE(bar->setExpanded(true));  // at once: no animation
    auto* arrow = dynamic_cast<ovu::ImageArray*>(bar->getChild("arrow").get());
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->currentIndex, 1u);
    // Zeroed after the opening above, so that only the clicks are counted.
    changes = 0;
    bar->handlers().add(ovu::code::Activate, &countChange, nullptr);
    click(arrow);
    EXPECT_TRUE(drawer->animating());
    EXPECT_EQ(arrow->currentIndex, 0u);
    EXPECT_EQ(changes, 1);
    click(arrow);  // ignored while the drawer moves
    EXPECT_EQ(arrow->currentIndex, 0u);
    EXPECT_EQ(changes, 1);
    // Ends the movement by hand instead of drawing frames until it is over. The drawer must be at
    // rest here, or the last click would be ignored like the second one.
    drawer->reset();  // the animation ends closed
    drawer->setExpanded(false, false);
    release(arrow);  // a release without its press
    EXPECT_EQ(changes, 1);
    click(arrow);
    EXPECT_EQ(arrow->currentIndex, 1u);
    EXPECT_EQ(changes, 2);
}

TEST_F(PanelBarGl, DraggingMovesTheBoundaryBetweenNeighbourAndDrawer) {
    place(true);
    ASSERT_EQ(bar->neighbour, neighbour) << "the widget before the drawer";
    // Taken before the press, because the drag moves both widgets and the expected positions are
    // offsets from where they started.
    const float barY = bar->layoutY, drawerY = drawer->layoutY;
    const int y0 = static_cast<int>(barY) + 10;
    drag(ovu::code::Press, y0);
    ASSERT_EQ(captured, bar.get());
    // 50 down turns 250 and 150 into 300 and 100; the drawer and the bar inside it move down by
    // the same 50.
    drag(ovu::code::Move, y0 + 50);
    EXPECT_FLOAT_EQ(neighbour->height, 300.f);
    EXPECT_FLOAT_EQ(drawer->height, 100.f);
    EXPECT_FLOAT_EQ(drawer->layoutY, drawerY + 50);
    EXPECT_FLOAT_EQ(bar->layoutY, barY + 50);
    // 250 + 400 would be 650, so the neighbour stops at the full 400 and the drawer at 0. The
    // opposite move would give -150 and stops at 0 and 400.
    drag(ovu::code::Move, y0 + 400);  // stops at the drawer's height
    EXPECT_FLOAT_EQ(neighbour->height, 400.f);
    EXPECT_FLOAT_EQ(drawer->height, 0.f);
    drag(ovu::code::Move, y0 - 400);  // and at the neighbour's
    EXPECT_FLOAT_EQ(neighbour->height, 0.f);
    EXPECT_FLOAT_EQ(drawer->height, 400.f);
    // Back at 50 from the press the sizes are 300 and 100 again: sizes follow the distance from
    // the press, so having run into both limits leaves no error behind.
    drag(ovu::code::Move, y0 + 50);
    drag(ovu::code::Release, y0 + 50);
    // The requested heights must take over the dragged ones as well, since the first layout got
    // its heights from them.
    EXPECT_FLOAT_EQ(neighbour->heightValue, 300.f);
    EXPECT_FLOAT_EQ(drawer->heightValue, 100.f);
}

TEST_F(PanelBarGl, WithoutANeighbourADragChangesNothing) {
    place(false);
    EXPECT_EQ(bar->neighbour, nullptr);
    const float h = drawer->height, y = bar->layoutY;
    drag(ovu::code::Press, static_cast<int>(y) + 10);
    // With no widget to trade height with, the press leaves the capture alone, so the events after
    // it arrive with no captured widget.
    EXPECT_EQ(captured, nullptr);
    drag(ovu::code::Move, static_cast<int>(y) + 60);
    drag(ovu::code::Release, static_cast<int>(y) + 60);
    EXPECT_FLOAT_EQ(drawer->height, h);
    EXPECT_FLOAT_EQ(bar->layoutY, y);
}

// ---------------------------------------------------------------- pop-out icons

TEST_F(ToolbarsGl, APopOutIconOpensAndClosesAndTheClosingPressRunsNothingElse) {
    show();
    auto* icon = dynamic_cast<PopOutIcon*>(named("flexiShapesButton").get());
    ASSERT_NE(icon, nullptr);
    laterPresses = 0;
    // Registered after the icon's own press handling and therefore run behind it. The opening
    // press lets it through, count 1; the closing press stops before it, so the count stays 1.
    icon->handlers().add(ovu::code::Press, &countPress, nullptr);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    click(icon);
    EXPECT_EQ(ui.openPopup(), icon->popOutWidget);
    EXPECT_EQ(laterPresses, 1);
    click(icon);
    EXPECT_EQ(ui.openPopup(), nullptr);
    EXPECT_EQ(laterPresses, 1);
}

TEST_F(ToolbarsGl, APopOutIconPlacesItsOverlayOnTheSideItsDirectionNames) {
    show();
    PopOutIcon icon;
    auto overlay = std::make_shared<ovu::Overlay>();
    // This overlay is placed without a frame of the window, so the laid-out size is filled in by
    // hand next to the requested one.
    overlay->width = 50, overlay->widthValue = 50;
    overlay->height = 80, overlay->heightValue = 80;
    icon.popOutWidget = overlay;
    icon.layoutX = 100, icon.layoutY = 200, icon.width = 36, icon.height = 36;
    struct Case {
        const char* direction;
        float x, y;
    };
    // The icon is 36 square at (100, 200), the overlay 50 by 80. Right gives x = 100 + 36 = 136
    // and Down y = 200 + 36 = 236, using the icon's size; Left gives x = 100 - 50 = 50 and Up y =
    // 200 - 80 = 120, using the overlay's.
    const Case cases[] = {{"Right", 136, 200}, {"Down", 100, 236}, {"Left", 50, 200}, {"Up", 100, 120}, {"", 100, 200}};
    for (const Case& c : cases) {
        icon.popOutDirection = c.direction;
        icon.layout();
        EXPECT_FLOAT_EQ(overlay->layoutX, c.x) << c.direction;
        EXPECT_FLOAT_EQ(overlay->layoutY, c.y) << c.direction;
    }
    icon.popOutDirection = "Left";
    icon.layout();
    EXPECT_FLOAT_EQ(overlay->layoutX + overlay->width, icon.layoutX) << "right edge on the icon's left edge";

    PopOutIcon bare;  // no pop-out: pressing and laying out do nothing
    bare.layout();
    ovu::TouchEvent e(ovu::code::Press);
    e.buttons = 1;
    bare.handleEvent(&e);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(ovu::UIManager::instance()->openPopup(), nullptr);
}

TEST_F(ToolbarsGl, TheBlackSwatchMakesThePickerBlackAndTheSelectionDarkGreyInOneStep) {
    show();
    auto* picker = dynamic_cast<FilamentColourPicker*>(named("filamentColourPicker").get());
    ASSERT_NE(picker, nullptr);
    picker->attach(screen_.get());
    picker->attach(screen_.get());  // attaching twice binds once
    // Two models, so that a history step per model would show up as two steps instead of one.
    screen_->leftToolbar->addShape("cubeButton");
    screen_->leftToolbar->addShape("cubeButton");
    editor().selectAll(true);
    picker->showPopup();
    ovu::Widget* pop = picker->popOutWidget.get();
    // Read after the shapes are in and selected, so the differences below come from clicks in the
    // pop-out alone.
    const int32_t steps = editor().history.index;
    click(find(pop, "blackSwatch"));
    // The picker shows true black while the models get a colour of their own, so the two are
    // checked against different values.
    EXPECT_EQ(picker->backgroundColour, 0xff000000u);
    for (const auto& m : editor().scene.models) EXPECT_EQ(m.material.diffuse, kBlackSwatchModelColour);
    EXPECT_EQ(editor().history.index, steps + 1);
    EXPECT_EQ(ovu::UIManager::instance()->openPopup(), picker->popOutWidget) << "the pop-out stays open";
    click(find(pop, "swatchRow1"));
    click(pop);
    EXPECT_EQ(editor().history.index, steps + 1) << "the pop-out and its rows are not swatches";
    click(find(pop, "redSwatch"));
    // Colours are packed with red in the lowest byte: D3 2F 2F becomes 0xff, 2f, 2f, d3 from the
    // top byte down.
    EXPECT_EQ(picker->backgroundColour, 0xff2f2fd3u);  // #D32F2F
    EXPECT_EQ(editor().scene.models.front().material.diffuse, 0xff2f2fd3u);
    EXPECT_EQ(editor().history.index, steps + 2);
}

// ---------------------------------------------------------------- font list

namespace {

// Fonts of the fixture catalogue only, never the machine's.
class FixtureFonts {
public:
    FixtureFonts() {
        const char* old = std::getenv("FONTCONFIG_FILE");
        // Copied at once, since the pointer from getenv may not survive the setenv below. The flag
        // tells a variable that was unset from one that was set to something.
        if (old) saved_ = old, hadOld_ = true;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the variable names it.
        std::ofstream(dir_.file("fonts.conf"))
            << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
               "<dir>/usr/share/fonts/truetype/liberation</dir>\n<cachedir>"
            << dir_.file("fc-cache") << "</cachedir>\n</fontconfig>\n";
        setenv("FONTCONFIG_FILE", dir_.file("fonts.conf").c_str(), 1);
    }
    // Puts the process-wide variable back before dir_ is destroyed, which happens after this body.
    ~FixtureFonts() {
        if (hadOld_) setenv("FONTCONFIG_FILE", saved_.c_str(), 1);
        else unsetenv("FONTCONFIG_FILE");
    }

private:
    TempDir dir_;
    std::string saved_;
    bool hadOld_ = false;
};

// Notes each request as family and file joined by a bar, and answers with one fixed local font
// whatever was asked, so nothing is downloaded.
class RecordingFonts : public IFontsProvider {
public:
    std::string findFontFile(const std::string& family, const std::string& fontFile) override {
        asked.push_back(family + "|" + fontFile);
        return "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    }
    std::vector<std::string> asked;
};

class FontListGl : public ToolbarsGl {
protected:
    void SetUp() override {
        ToolbarsGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        show();
        list = std::dynamic_pointer_cast<ovu::FontNameList>(named("fontNameList"));
        ASSERT_NE(list, nullptr);
        // Set before the first frame with rows, since that frame already makes a preview.
        list->fontsProvider = &fonts;
        list->visibility = ovu::Overlapping;
        const char* families[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Liberation Sans",
                                  "Liberation Serif", "Liberation Mono"};
        for (int i = 0; i < 300; ++i) {
            std::string f = families[i % 6];
            // The first six rows keep the plain family names; later ones get their number, as in
            // "DejaVu Serif 7" for row 7, so that no two rows share a name.
            if (i >= 6) f.append(1, ' ').append(std::to_string(i));
            list->addItem(f, f, false, i == 3 ? 1 : 0);  // row 3 is only downloaded
        }
        screen_->addChild(list);
        frame();
    }
    // One frame of the list alone (the whole window costs more and shows nothing new).
    void listFrame() { list->render(ovu::Point2{}, 1.f); }
    // The list may hold FontName rows only: for another type the cast gives null, and the result
    // is used unchecked.
    FontName* row(size_t i) { return dynamic_cast<FontName*>(list->children()[i].get()); }
    // Counts rows that hold a preview now, whereas previewsMade is a running total of previews
    // produced.
    int previewed() {
        int n = 0;
        for (size_t i = 0; i < list->children().size(); ++i) n += row(i)->hasPreview() ? 1 : 0;
        return n;
    }
    FixtureFonts fixture;
    RecordingFonts fonts;
    std::shared_ptr<ovu::FontNameList> list;
};

}  // namespace

TEST_F(FontListGl, VisibleRowsArePreviewedOnePerFrameAndScrollingPreviewsTheNewOnes) {
    const int visible = static_cast<int>(list->height / row(0)->height);
    // Row 3, the downloaded one, has to be in view for the provider check below.
    ASSERT_GE(visible, 5);
    const uint64_t start = list->previewsMade;
    EXPECT_EQ(previewed(), static_cast<int>(start)) << "the first frame previewed one row";
    while (list->previewsMade < start + 40 && previewed() < visible) {
        const uint64_t before = list->previewsMade;
        listFrame();
        EXPECT_LE(list->previewsMade, before + 1) << "one new preview per frame";
    }
    EXPECT_EQ(previewed(), visible);
    for (int i = 0; i < visible; ++i) EXPECT_TRUE(row(static_cast<size_t>(i))->hasPreview()) << i;
    listFrame();
    listFrame();
    EXPECT_EQ(previewed(), visible) << "rows out of view are not previewed";
    EXPECT_FALSE(row(static_cast<size_t>(visible))->hasPreview());

    // One entry after many frames: the provider is asked once for row 3 and not at all for the
    // other rows.
    ASSERT_EQ(fonts.asked, std::vector<std::string>{"Liberation Sans|"}) << "the downloaded family through the provider";

    // Scrolling down is negative. With 8 visible rows, rows 5 to 12 come into view; five frames
    // add five previews, the old ones stay, and 13 rows have one.
    list->setScrollY(-row(0)->height * 5);
    for (int i = 0; i < 5; ++i) listFrame();
    EXPECT_EQ(previewed(), visible + 5);
    EXPECT_TRUE(row(static_cast<size_t>(visible + 4))->hasPreview());

    // The old preview shows the old text, so a new text must drop it.
    row(1)->setText("Other");
    EXPECT_FALSE(row(1)->hasPreview());
    // A clone starts with neither preview nor text cache rather than taking over those of row 2.
    auto copy = std::dynamic_pointer_cast<FontName>(row(2)->cloneFromTemplate());
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->hasPreview());
    EXPECT_EQ(copy->textCache(), nullptr);
}
