// The design screen's font lookups over a fixed catalogue and its downloaded cloud fonts.
#include <gtest/gtest.h>

#include "app/app_settings.h"
#include "cloud/index/cloud_entry.h"
#include "ovu/font_catalogue.h"
#include "screens/design_screen.h"
#include "temp_xdg.h"

namespace {

// Checks how DesignScreen resolves a font family and file name, first against a system font list
// and then against the records it keeps for cloud fonts. SetUp installs a fixed list and
// constructs a screen without calling init, so the lookups run on known entries alone. Cloud
// records belong to the screen, and each test gets a new one; the system list is set through a
// free function and outlives the screen, so TearDown clears it. The last test uses the same screen
// to attach a DesignPanel.
class DesignScreenFonts : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<SystemFontRecord> list;
        auto add = [&](const char* name, const char* file, int face) {
            SystemFontRecord r(name, file, 1);
            r.faceIndex = face;
            list.push_back(r);
        };
        // The regular face goes in before the bold one of the same family; the lookup with an
        // unknown file expects this first entry.
        add("DejaVu Sans", "/fonts/DejaVuSans.ttf", 0);
        add("DejaVu Sans", "/fonts/DejaVuSans-Bold.ttf", 0);
        add("Liberation Serif", "/fonts/LiberationSerif.ttf", 0);
        // The only entry with a face other than 0, needed for the lookup that puts the face number
        // into its result.
        add("WenQuanYi Micro Hei", "/fonts/wqy-microhei.ttc", 1);
        setSystemFontList(std::move(list));
        settings_ = std::make_unique<AppSettings>(path(xdg_.stateHome()), path(xdg_.dataHome()));
        screen_ = std::make_unique<DesignScreen>(nullptr, settings_.get());
    }
    void TearDown() override { clearSystemFontList(); }

    TempXdg xdg_;
    // Declared before the screen, which is given a raw pointer to it: members are destroyed in
    // reverse order, so the screen goes first.
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<DesignScreen> screen_;
};

}  // namespace

TEST_F(DesignScreenFonts, CatalogueFamiliesMatchWithoutCasePreferringTheGivenFile) {
    EXPECT_EQ(screen_->findFontFile("dejavu sans", "/fonts/DejaVuSans-Bold.ttf"), "/fonts/DejaVuSans-Bold.ttf");
    // No entry has this file, so the family alone decides and the first of its two entries is
    // returned.
    EXPECT_EQ(screen_->findFontFile("DEJAVU SANS", "missing.ttf"), "/fonts/DejaVuSans.ttf");
    EXPECT_EQ(screen_->installedFamilyName("liberation serif"), "Liberation Serif");
}

TEST_F(DesignScreenFonts, AFaceAboveZeroIsNamedAfterTheFile) {
    // The face number follows a question mark: face 1 gives "?1", while the face 0 entries in the
    // test above come back as the bare path.
    EXPECT_EQ(screen_->findFontFile("WenQuanYi Micro Hei", ""), "/fonts/wqy-microhei.ttc?1");
}

TEST_F(DesignScreenFonts, UnknownFamiliesGiveNothingAndKeepTheirSpelling) {
    EXPECT_EQ(screen_->findFontFile("No Such Family", "x.ttf"), "");
    const std::string& spelled = screen_->installedFamilyName("No Such Family");
    EXPECT_EQ(spelled, "No Such Family");
    // The result refers to the screen's own query member, not to the argument, so its text lasts
    // only until that member is changed.
    EXPECT_EQ(&spelled, &screen_->fontQuery.family);
}

TEST_F(DesignScreenFonts, CloudFontsJoinTheCacheFolderAndTheLaterOfOneFamilyComesFirst) {
    screen_->addFontRecord("Handwriting", "fonts/abc/Hand-1.ttf");
    screen_->addFontRecord("Arcade", "fonts/abc/Arcade.ttf");
    screen_->addFontRecord("handwriting", "fonts/abc/Hand-2.ttf");
    ASSERT_EQ(screen_->fontRecords.size(), 3u);
    // Records stay ordered by family without regard to case, and a new one goes ahead of its
    // equals. Adding Handwriting, Arcade, handwriting therefore gives Arcade, Hand-2, Hand-1.
    EXPECT_EQ(screen_->fontRecords[0].family, "Arcade");
    EXPECT_EQ(screen_->fontRecords[1].file, "fonts/abc/Hand-2.ttf");
    EXPECT_EQ(screen_->fontRecords[2].file, "fonts/abc/Hand-1.ttf");
    // Family and file score 3 and win over the family alone.
    EXPECT_EQ(screen_->findFontFile("Handwriting", "fonts/abc/Hand-1.ttf"), "fonts/abc/Hand-1.ttf");
    // Both Handwriting records match by family alone, and on equal scores the earlier one wins,
    // which is the one added last.
    EXPECT_EQ(screen_->findFontFile("Handwriting", "other.ttf"), "fonts/abc/Hand-2.ttf");
    EXPECT_EQ(screen_->installedFamilyName("ARCADE"), "Arcade");
    screen_->clearFontRecords();
    EXPECT_EQ(screen_->findFontFile("Handwriting", "fonts/abc/Hand-1.ttf"), "");
}

TEST_F(DesignScreenFonts, ACloudFontWithoutANameIsListedInParentheses) {
    CloudFileEntry entry;
    entry.id = "77";
    entry.displayName = "Stencil.otf";
    const FontRecord& r = screen_->fontRecordForCloudEntry(entry, {});
    EXPECT_EQ(r.family, "(Stencil.otf)");
    EXPECT_EQ(r.file, "Stencil.otf");
    EXPECT_FALSE(r.system);
    // Asked again, the same record comes back.
    EXPECT_EQ(&screen_->fontRecordForCloudEntry(entry, {}), &r);
    EXPECT_EQ(screen_->fontRecords.size(), 1u);

    CloudFileEntry named;
    named.displayName = "Pretty.ttf";
    named.setProperty("font_name", "Pretty Script");
    // The font_name property takes precedence over the display name and is used without
    // parentheses.
    EXPECT_EQ(screen_->fontRecordForCloudEntry(named, {}).family, "Pretty Script");
}

TEST_F(DesignScreenFonts, AFontPackGivesItsFirstFontOrTheEmptyRecord) {
    CloudFileEntry pack;
    pack.id = "42";
    pack.displayName = "Display-font.zip";
    // With no fonts passed in and none recorded for this pack yet, the caller gets a record with
    // an empty family, not a failure.
    EXPECT_TRUE(screen_->fontRecordForCloudEntry(pack, {}).family.empty());
    const FontRecord& r = screen_->fontRecordForCloudEntry(pack, {{"Display Bold", "fonts/42/DisplayBold.ttf"}});
    EXPECT_EQ(r.family, "Display Bold");
    // The same arguments gave the empty record before; now the font recorded by the previous call
    // is found, although the list passed is empty again.
    EXPECT_EQ(&screen_->fontRecordForCloudEntry(pack, {}), &r);
}

TEST_F(DesignScreenFonts, ScoreSearchCanStopAtTheNextFamily) {
    // For family B and file a.ttf the three rows score 0, 1 and 2. The best match lies beyond the
    // end of B's run, so the last argument alone decides which row is returned.
    const std::vector<FontRecord> list = {{"A", "", false, false, "x.ttf", false, 0},
                                          {"B", "", false, false, "y.ttf", false, 0},
                                          {"C", "", false, false, "a.ttf", false, 0}};
    // The file alone (2) beats the family alone (1) ...
    EXPECT_EQ(DesignScreen::bestFontRecord(list, "B", "a.ttf", false), &list[2]);
    // ... unless the search ends where the family's run ends.
    EXPECT_EQ(DesignScreen::bestFontRecord(list, "B", "a.ttf", true), &list[1]);
    // Neither name matches a row, and a score of 0 counts as no match, so the result is null and
    // not the first row.
    EXPECT_EQ(DesignScreen::bestFontRecord(list.data(), list.size(), "Z", "q.ttf", false), nullptr);
}

#include "screens/design_panel.h"

TEST_F(DesignScreenFonts, DesignPanelKeepsItsGridsAndTheShapesBar) {
    DesignPanel panel;
    // Leaves out a snap points grid on purpose, so that attach is also seen to leave the pointer
    // of an absent grid null.
    for (const char* n : {"shapesGrid", "toolsGrid"}) {
        auto w = std::make_shared<ovu::Widget>();
        w->name = n;
        panel.addChild(w);
    }
    auto bar = std::make_shared<ovu::Widget>();
    // The bar is registered with the screen and is not a child of the panel, so attach has to take
    // it from the screen's named widgets. It must be there before attach runs.
    screen_->namedWidgets["shapesPanelBar"] = bar;
    panel.attach(screen_.get());
    EXPECT_EQ(panel.owner, screen_.get());
    EXPECT_NE(panel.shapesGrid, nullptr);
    EXPECT_EQ(panel.snapPointsGrid, nullptr);
    EXPECT_NE(panel.toolsGrid, nullptr);
    EXPECT_EQ(panel.shapesPanelBar, bar.get());
}
