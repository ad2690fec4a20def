#pragma once
// A signed-in library with a folder of designs, bound to the main window's library panel.
#include "cloud_ui_fixture.h"
#include "ovu/widgets/breadcrumbs.h"
#include "ovu/widgets/progress_bar.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"

namespace cuitest {

class PanelTest : public CloudUiTest {
protected:
    void SetUp() override {
        CloudUiTest::SetUp();
        lib = makeLibrary("ann@example.com");
        ASSERT_TRUE(lib);
        ASSERT_TRUE(panel()->attach(&main_, main_.screen.get(), true));
        p = panel();
        view = p->dataView;
        p->setLibrary(lib);
        library = addFolder(folder(CloudIds::Library), "Work");
    }
    std::shared_ptr<CloudFolderEntry> folder(const std::string& id) {
        return std::dynamic_pointer_cast<CloudFolderEntry>(lib->index.findById(id));
    }
    CloudEntryPtr addFolder(const CloudEntryPtr& parent, const std::string& name) {
        auto e = std::dynamic_pointer_cast<CloudFolderEntry>(parent)->newUserFolder(name);
        EXPECT_TRUE(lib->index.add(e)) << name;
        return e;
    }
    // A design (short id) with a date (days after 2017-01-01) and a size.
    CloudEntryPtr addFile(const CloudEntryPtr& parent, const std::string& name, int day = 1, const char* size = "10") {
        auto e = makeUserFileEntry(*parent, std::to_string(5000 + nextId++), name, 0, "pc", "h", nullptr, nullptr, nullptr);
        e->setDate(1483228800 + int64_t(day) * 86400 + 43200);
        if (size) e->setProperty("file_size", size);
        EXPECT_TRUE(lib->index.add(e)) << name;
        return lib->index.findById(e->id);
    }
    // Opens a folder through the panel's crumbs, as a double click does.
    void open(const CloudEntryPtr& f) {
        ASSERT_TRUE(f);
        int i = view->indexOf(f);
        if (i < 0) {
            p->openFolder(f);
            return;
        }
        select(i);
        EXPECT_TRUE(p->openItem(5, 5));
    }
    // The data view laid out at a size, its visible items made.
    void layOut(float w, float h) {
        view->width = w;
        view->height = h;
        view->layout();
        view->placeVisibleItems(0);
    }
    // Makes item i current the way a plain left press does.
    void select(int i) {
        if (!view->itemWidgetAt(i)) layOut(460, 2000);
        auto w = view->itemWidgetAt(i);
        ASSERT_TRUE(w) << i;
        p->onItemPress(w.get(), 1, -100, -100, 0);
        p->onItemRelease(w.get(), 1, -100, -100, 0, true);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : view->items) out.push_back(e->displayName);
        return out;
    }
    std::string caption(int i) {
        auto* l = dynamic_cast<ovu::TextLabel*>(findDescendant(view->itemWidgetAt(i).get(), "caption"));
        return l ? l->getText() : "<none>";
    }
    std::vector<std::string> crumbTexts() {
        std::vector<std::string> out;
        for (const auto& c : p->crumbs->children())
            if (auto* l = dynamic_cast<ovu::TextLabel*>(c.get())) out.push_back(l->getText());
        return out;
    }

    std::shared_ptr<CloudLibrary> lib;
    CloudLibraryPanel* p = nullptr;
    CloudDataView* view = nullptr;
    CloudEntryPtr library;  // a user folder inside the fixed LIBRARY folder
    int nextId = 0;
};

}  // namespace cuitest
