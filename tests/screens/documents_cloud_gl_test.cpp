// Documents and dropped files going into the cloud library: the bytes, the thumbnails by kind,
// re-saving a cloud document, selections, snap kits made from dropped folders.
#include "kvq_build_paths.h"
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "app/core/write_fault.h"
#include "cloud/cloud_service.h"
#include "cloud/index/cloud_entry.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/ui/kvq_cloud_man.h"
#include "cloud_double_fixture.h"
#include "documents_fixture.h"
#include "formats/document/kvq_png.h"
#include "run_process.h"
#include "scripted_message_box.h"
#include "cloud/ui/cloud_library_panel.h"
#include "screens/library_explorer.h"
#include "screens/object_tab_bar.h"
#include "screens/translated_text.h"
#include "view/canvas.h"
#include <chrono>
#include <thread>

namespace {

struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    uint32_t at(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, &rgba[(static_cast<size_t>(y) * width + x) * 4], 4);
        return v;
    }
};

Png decode(const std::string& bytes) {
    Png p;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_Surface* s = rw ? IMG_Load_RW(rw, 1) : nullptr;
    if (!s) return p;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(s);
    p.width = rgba->w;
    p.height = rgba->h;
    p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&p.rgba[static_cast<size_t>(y) * p.width * 4], static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch,
                    static_cast<size_t>(p.width) * 4);
    SDL_FreeSurface(rgba);
    return p;
}

}  // namespace

class DocumentsCloudGl : public DocumentsGl {
protected:
    void SetUp() override {
        DocumentsGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        service_ = std::make_unique<CloudService>(path(xdg_->dataHome() + "/cloudtest"), nullptr);
        service_->setTransport([](const std::string&, const std::string&) { return platform::HttpResponse{}; });
        library_ = std::make_shared<CloudLibrary>(*service_, "me@example.com", false);
        library_->loadIndexes();
        service_->addLibrary(library_);
        library_->forceState(CloudLibraryState::Synced);
        screen_->cloudService = service_.get();
        folder_ = library_->index.findById(CloudIds::Library);
        ASSERT_NE(folder_, nullptr);
        // The side panel shows the library's folder (drops confirm names there).
        ASSERT_NE(screen_->libraryExplorer, nullptr);
        panel_ = screen_->libraryExplorer->libraryPanel;
        ASSERT_NE(panel_, nullptr);
        panel_->setLibrary(library_);
        panel_->openFolder(folder_);
    }
    void TearDown() override {
        if (screen_) screen_->cloudService = nullptr;
        folder_.reset();
        library_.reset();
        service_.reset();
        DocumentsGl::TearDown();
    }
    CloudEntryPtr entryNamed(const std::string& name) { return library_->index.findChildByName(*folder_, name); }
    std::string cached(const CloudEntryPtr& e) { return readFileOrEmpty(library_->entryPath(*e, false).toString()); }
    std::string thumb(const CloudEntryPtr& e) { return readFileOrEmpty(library_->entryPath(*e, true).toString()); }

    std::unique_ptr<CloudService> service_;
    std::shared_ptr<CloudLibrary> library_;
    CloudEntryPtr folder_;
    CloudLibraryPanel* panel_ = nullptr;
};

TEST_F(DocumentsCloudGl, UploadsSendTheDocumentWithARenderedThumbnailAndReSavesReplaceTheEntry) {
    ASSERT_TRUE(current().importModelFile(stlBox("part.stl", 10, 10, 10)));
    current().history.setDirty(true);
    const std::string label = screen_->objectTabBar->currentLabel();
    ASSERT_TRUE(screen_->uploadToCloudLibrary(folder_, "bracket.kvq", false, false));
    const CloudEntryPtr entry = entryNamed("bracket.kvq");
    ASSERT_NE(entry, nullptr);
    const std::string doc = cached(entry);
    EXPECT_EQ(doc.compare(0, 4, "KVQ1"), 0) << "the document bytes";
    const Png picture = decode(thumb(entry));
    EXPECT_EQ(picture.width, 300);
    EXPECT_EQ(picture.height, 300);
    EXPECT_EQ(current().documentOrigin, 2);
    EXPECT_FALSE(current().history.isDirty());
    EXPECT_EQ(current().documentPath.toString('/'), "bracket.kvq");
    EXPECT_NE(screen_->objectTabBar->currentLabel(), label);
    // The selection: a new entry; name, origin and flag stay.
    current().history.setDirty(true);
    current().selectAll(true);
    const std::string labelNow = screen_->objectTabBar->currentLabel();
    ASSERT_TRUE(screen_->uploadToCloudLibrary(folder_, "piece.kvq", false, true));
    EXPECT_NE(entryNamed("piece.kvq"), nullptr);
    EXPECT_EQ(current().documentOrigin, 2);
    EXPECT_TRUE(current().history.isDirty());
    EXPECT_EQ(screen_->objectTabBar->currentLabel(), labelNow);
    // File > Save of the cloud document replaces its entry and keeps the label.
    ASSERT_TRUE(current().importModelFile(stlBox("more.stl", 5, 5, 5)));
    const size_t entries = library_->index.children(*folder_, false).size();
    EXPECT_TRUE(screen_->saveDocument());
    EXPECT_EQ(library_->index.children(*folder_, false).size(), entries);
    const CloudEntryPtr again = entryNamed("bracket.kvq");
    ASSERT_NE(again, nullptr);
    EXPECT_GT(cached(again).size(), doc.size());
    EXPECT_EQ(screen_->objectTabBar->currentLabel(), labelNow);
    EXPECT_FALSE(current().history.isDirty());
}

// A save the library cannot keep (its index or its cache refused by the disk) is no save: the
// document stays unsaved, the user is told the cause, and a re-save leaves the saved design as it was.
TEST_F(DocumentsCloudGl, ASaveTheDiskRefusesLeavesTheDocumentUnsavedAndSaysWhy) {
    ScriptedMessageBoxes boxes;
    ASSERT_TRUE(current().importModelFile(stlBox("part.stl", 10, 10, 10)));
    ASSERT_TRUE(screen_->uploadToCloudLibrary(folder_, "bracket.kvq", false, false));
    const CloudEntryPtr saved = entryNamed("bracket.kvq");
    ASSERT_NE(saved, nullptr);
    const std::string savedBytes = cached(saved);
    const std::string libFolder = library_->libraryFolder.toString();
    const struct {
        int err;
        const char* where;
        const char* key;
    } causes[] = {{ENOSPC, "/index", "msgCloudSaveNoSpace"},
                  {EROFS, "/cache/", "msgCloudSaveReadOnly"},
                  {EIO, "/state", "msgCloudSaveDiskError"}};
    for (const auto& c : causes) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(current().importModelFile(stlBox("more.stl", 5, 5, 5)));
        current().history.setDirty(true);
        const size_t before = boxes.shown().size();
        boxes.expectBox(0);
        setFileWriteFault([&](const std::string& p) {
            return p.find(libFolder) == 0 && p.find(c.where) != std::string::npos ? c.err : 0;
        });
        const bool ok = screen_->saveDocument();
        setFileWriteFault(nullptr);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(current().history.isDirty());
        const auto shown = boxes.shown();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().message, translatedText(c.key, "bracket.kvq"));
        const CloudEntryPtr still = entryNamed("bracket.kvq");
        ASSERT_NE(still, nullptr);
        EXPECT_EQ(still->id, saved->id) << "the saved design is the one of before";
        EXPECT_EQ(cached(still), savedBytes);
        // The index on the disk names the saved design and nothing new.
        const std::string onDisk = readFileOrEmpty((library_->libraryFolder / "index").toString());
        EXPECT_NE(onDisk.find(saved->id), std::string::npos);
        EXPECT_EQ(onDisk.find("bracket.kvq"), onDisk.rfind("bracket.kvq"));
    }
    EXPECT_TRUE(screen_->saveDocument());
    EXPECT_FALSE(current().history.isDirty());
}

// The working files a save to the library writes first (the document's upload copy, its rendered
// thumbnail) are writes like any other: one the disk refuses ends the save with its cause shown and
// adds nothing.
TEST_F(DocumentsCloudGl, ASaveWhoseWorkingFilesTheDiskRefusesSaysWhyAndAddsNothing) {
    ScriptedMessageBoxes boxes;
    ASSERT_TRUE(current().importModelFile(stlBox("part.stl", 10, 10, 10)));
    const std::string cloudFolder = service_->cloudFolder().toString('/');
    const struct {
        int err;
        const char* file;
        const char* key;
    } causes[] = {{ENOSPC, "/up.kvq", "msgCloudSaveNoSpace"},
                  {EIO, "/up.kvq", "msgCloudSaveDiskError"},
                  {EROFS, "/up.png", "msgCloudSaveReadOnly"},
                  {ENOSPC, "/up.png", "msgCloudSaveNoSpace"}};
    for (const auto& c : causes) {
        SCOPED_TRACE(std::string(c.file) + " " + c.key);
        const size_t before = boxes.shown().size();
        boxes.expectBox(0);
        setFileWriteFault([&](const std::string& p) { return p == cloudFolder + c.file ? c.err : 0; });
        const bool ok = screen_->uploadToCloudLibrary(folder_, "fresh.kvq", false, false);
        setFileWriteFault(nullptr);
        EXPECT_FALSE(ok);
        const auto shown = boxes.shown();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().message, translatedText(c.key, "fresh.kvq"));
        EXPECT_EQ(entryNamed("fresh.kvq"), nullptr);
    }
    EXPECT_TRUE(screen_->uploadToCloudLibrary(folder_, "fresh.kvq", false, false));
    EXPECT_NE(entryNamed("fresh.kvq"), nullptr);
}

TEST_F(DocumentsCloudGl, ImageThumbnailsAreLetterboxedOnWhite) {
    for (bool palette : {false, true}) {
        std::string file;
        if (palette) {
            // An 8-bit palette PNG of 600 x 300.
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 600, 300, 8, SDL_PIXELFORMAT_INDEX8);
            SDL_Color colours[2] = {{200, 20, 20, 255}, {0, 0, 0, 255}};
            SDL_SetPaletteColors(s->format->palette, colours, 0, 2);
            SDL_FillRect(s, nullptr, 0);
            file = dir_.file("palette.png");
            ASSERT_EQ(IMG_SavePNG(s, file.c_str()), 0);
            SDL_FreeSurface(s);
        } else {
            file = png("wide.png", 600, 300, 0xff1414c8);
        }
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(DesignScreen::imageThumbnail(file, bytes)) << file;
        const Png p = decode(std::string(bytes.begin(), bytes.end()));
        ASSERT_EQ(p.width, 300);
        ASSERT_EQ(p.height, 300);
        EXPECT_EQ(p.at(150, 74), 0xffffffffu) << file;
        EXPECT_EQ(p.at(150, 225), 0xffffffffu) << file;
        EXPECT_EQ(p.at(150, 75) & 0xff, palette ? 200u : 0xc8u) << file;
        EXPECT_EQ(p.at(150, 224) & 0xff, palette ? 200u : 0xc8u) << file;
        EXPECT_EQ(p.at(0, 150) & 0xff, palette ? 200u : 0xc8u) << file;
    }
}

// A picture stored on its side whose EXIF orientation turns it (a PNG's eXIf chunk, a JPEG's Exif
// segment) gets the thumbnail of the picture as shown: ImageMagick's auto-orient gives its shape,
// and a tall picture is letterboxed at its sides, a wide one above and below.
TEST_F(DocumentsCloudGl, ImageThumbnailsShowThePictureTurnedAsItsExifSays) {
    // Each file with the orientation ImageMagick is told (it reads a JPEG's itself, not a PNG's).
    std::vector<std::pair<std::string, const char*>> files;
    const char* names[] = {"LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    for (int n = 5; n <= 8; ++n) {
        std::string bytes = readFileOrEmpty(png("stored" + std::to_string(n) + ".png", 600, 300, 0xff1414c8));
        ASSERT_EQ(bytes.compare(12, 4, "IHDR"), 0);
        const auto chunk = plenara_fixtures::pngChunk("eXIf", plenara_fixtures::exifOrientationBlock(n, n % 2 == 0));
        bytes.insert(33, std::string(chunk.begin(), chunk.end()));
        files.emplace_back(write("turned" + std::to_string(n) + ".png", bytes), names[n - 5]);
    }
    // A JPEG with an Exif segment after its start marker.
    const std::string stored = dir_.file("stored.jpg");
    ASSERT_EQ(runProcess({"convert", "-size", "600x300", "xc:#c81414", stored}).exitStatus, 0);
    std::string jpeg = readFileOrEmpty(stored);
    ASSERT_EQ(jpeg.compare(0, 2, "\xFF\xD8"), 0);
    const auto tiff = plenara_fixtures::exifOrientationBlock(6, false);
    const std::string exif = std::string("Exif\0\0", 6) + std::string(tiff.begin(), tiff.end());
    jpeg.insert(2, std::string("\xFF\xE1", 2) + char((exif.size() + 2) >> 8) + char((exif.size() + 2) & 0xFF) + exif);
    files.emplace_back(write("turned.jpg", jpeg), nullptr);
    ASSERT_NE(runProcess({"identify", "-format", "%[orientation]", files.back().first}).out.find("RightTop"),
              std::string::npos);
    files.emplace_back(png("wide.png", 600, 300, 0xff1414c8), nullptr);
    for (const auto& [file, orientation] : files) {
        SCOPED_TRACE(file);
        std::vector<std::string> argv{"convert", file};
        if (orientation) argv.insert(argv.end(), {"-orient", orientation});
        argv.insert(argv.end(), {"-auto-orient", "-format", "%w %h", "info:"});
        const ProcessResult shown = runProcess(argv);
        ASSERT_EQ(shown.exitStatus, 0) << shown.err;
        int w = 0, h = 0;
        ASSERT_EQ(std::sscanf(shown.out.c_str(), "%d %d", &w, &h), 2);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(DesignScreen::imageThumbnail(file, bytes));
        const Png p = decode(std::string(bytes.begin(), bytes.end()));
        ASSERT_EQ(p.width, 300);
        ASSERT_EQ(p.height, 300);
        const bool tall = h > w;
        EXPECT_EQ(p.at(10, 150), tall ? 0xffffffffu : p.at(150, 150)) << w << " x " << h << " shown";
        EXPECT_EQ(p.at(150, 10), tall ? p.at(150, 150) : 0xffffffffu) << w << " x " << h << " shown";
        EXPECT_NE(p.at(150, 150), 0xffffffffu);
    }
}

TEST_F(DocumentsCloudGl, DroppedFilesUploadTheirOwnBytesWithAThumbnailByKind) {
    ScriptedMessageBoxes boxes;
    const size_t tabs = tabCount();
    const std::string obj = objTriangle("tri.obj");
    ASSERT_TRUE(screen_->uploadDroppedFile(folder_, obj));
    const CloudEntryPtr e = entryNamed("tri.obj");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(cached(e), readFileOrEmpty(obj));
    EXPECT_EQ(decode(thumb(e)).width, 300);
    EXPECT_EQ(tabCount(), tabs);
    // A picture: letterboxed.
    ASSERT_TRUE(screen_->uploadDroppedFile(folder_, png("tall.png", 100, 300)));
    const Png p = decode(thumb(entryNamed("tall.png")));
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.at(10, 150), 0xffffffffu);
    // An older Plenara document: the default picture.
    ASSERT_TRUE(screen_->uploadDroppedFile(folder_, plenaraSquare("old.plenara")));
    EXPECT_EQ(thumb(entryNamed("old.plenara")), readFileOrEmpty(std::string(KVQ_RESOURCE_DIR) + "/images/defaultThumbnail.png"));
    // A newer one: its own picture.
    std::vector<uint8_t> tiny(4 * 4 * 4, 0x7f);
    const auto picture = plenara_fixtures::encodePng(4, 4, tiny);
    ShapeList tree;
    tree.shapes.push_back(plenara_fixtures::squareShape(0, 0, 20));
    const auto v5 = plenara_fixtures::wrapVersion5(plenara_fixtures::documentBytes(tree), picture);
    ASSERT_TRUE(screen_->uploadDroppedFile(folder_, write("new.plenara3", std::string(v5.begin(), v5.end()))));
    EXPECT_EQ(thumb(entryNamed("new.plenara3")), std::string(picture.begin(), picture.end()));
    // The same name again: the panel asks, and No uploads nothing.
    const size_t entries = library_->index.children(*folder_, false).size();
    const std::string before = cached(entryNamed("tri.obj"));
    write("tri.obj", "v 0 0 0\nv 20 0 0\nv 0 20 0\nf 1 2 3\n");
    boxes.expectBox(1);
    EXPECT_FALSE(screen_->uploadDroppedFile(folder_, obj));
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(library_->index.children(*folder_, false).size(), entries);
    EXPECT_EQ(cached(entryNamed("tri.obj")), before);
}

TEST_F(DocumentsCloudGl, FoldersBecomeSnapKitsOnlyInDeveloperMode) {
    const std::string kit = dir_.file("Kit");
    std::filesystem::create_directories(kit + "/Wheels");
    png("Kit/icon.png", 32, 32);
    objTriangle("Kit/Wheels/Big wheel.obj");
    EXPECT_FALSE(screen_->uploadDroppedFile(folder_, kit)) << "no developer mode";
    EXPECT_FALSE(std::filesystem::exists(dir_.file("Kit.kvz")));
    screen_->developerMode = true;
    {
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);  // convert?
        boxes.expectBox(0);  // upload?
        ASSERT_TRUE(screen_->uploadDroppedFile(folder_, kit));
        const auto shown = boxes.shown();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].message.rfind("Would you like to convert this folder to a SnapKit?", 0), 0u);
        EXPECT_NE(shown[1].message.find("A snapKit was created at the path '" + dir_.file("Kit.kvz")), std::string::npos);
    }
    ASSERT_TRUE(std::filesystem::exists(dir_.file("Kit.kvz")));
    const CloudEntryPtr e = entryNamed("Kit.kvz");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(thumb(e), readFileOrEmpty(kit + "/icon.png"));
    EXPECT_EQ(cached(e), readFileOrEmpty(dir_.file("Kit.kvz")));
    // The kit exists now: not replaced without a Yes.
    const std::string kvz = readFileOrEmpty(dir_.file("Kit.kvz"));
    {
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);  // convert?
        boxes.expectBox(1);  // replace Kit.kvz? No
        EXPECT_FALSE(screen_->uploadDroppedFile(folder_, kit));
    }
    EXPECT_EQ(readFileOrEmpty(dir_.file("Kit.kvz")), kvz);
    // A folder that does not convert: the reason after "Cannot create a snapKit.".
    const std::string bad = dir_.file("Bad");
    std::filesystem::create_directories(bad + "/cat");
    write("Bad/cat/x.obj", "v 0 0 0\n");
    {
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);
        boxes.expectBox(0);  // the OBJ without a face cannot be read, naming it
        boxes.expectBox(0);
        EXPECT_FALSE(screen_->uploadDroppedFile(folder_, bad));
        ASSERT_EQ(boxes.shown().size(), 3u);
        EXPECT_NE(boxes.shown()[1].message.find("x.obj"), std::string::npos) << boxes.shown()[1].message;
        EXPECT_EQ(boxes.shown()[2].message.rfind("Cannot create a snapKit.\n", 0), 0u);
        EXPECT_GT(boxes.shown()[2].message.size(), 25u);
    }
}

TEST_F(DocumentsCloudGl, SavingToTheLibraryDoesNothingWhileSignedOut) {
    library_->forceState(CloudLibraryState::Disconnected);
    screen_->saveToCloudLibrary(false);
    EXPECT_FALSE(screen_->cloudSaveDialog && std::dynamic_pointer_cast<ovu::Screen>(screen_->cloudSaveDialog) &&
                 std::dynamic_pointer_cast<ovu::Screen>(screen_->cloudSaveDialog)->hasNativeWindow());
    EXPECT_FALSE(screen_->uploadToCloudLibrary(nullptr, "x.kvq", false, false));
}

// A store design's name need not say its kind ("Store stl", "Block", "Part."): the design opens as
// the file type the service sent it as, that type winning over a name that says another; a design
// neither says the kind of, or of a type this program does not read, is refused with a message,
// never opened as nothing. Through the main window's explorer, its cloud listener and the real
// download tasks, the service answered by a transport that serves each design's bytes.
TEST_F(DocumentsCloudGl, AStoreDesignOpensAsTheKindTheServiceNamesOrIsRefusedInWords) {
    ScriptedMessageBoxes boxes;
    KVQCloudMan listener;
    CloudService service(path(xdg_->dataHome() + "/storetest"), &listener);
    listener.setService(&service);
    screen_->attachCloud(&listener);
    CloudConfig config = cloudConfig();
    const CloudConfig savedConfig = config;
    config.apiUrl = "https://api.invalid/api";
    config.storeUrl = "https://store.invalid";
    config.clientId = "KVQTEST";
    config.secretTexts = testSecretTexts();
    setCloudConfig(config);

    const std::string stl = readFileOrEmpty(stlBox("box.stl", 10, 10, 10));
    const std::string obj = "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
    struct Served {
        std::string type, bytes;
    };
    std::mutex servedLock;
    std::map<std::string, Served> served;  // design id -> its file type and bytes
    std::map<std::string, int> downloads;   // design id -> store downloads asked
    service.setTransport([&](const std::string& url, const std::string& body) {
        platform::HttpResponse r;
        r.status = 200;
        std::lock_guard<std::mutex> hold(servedLock);
        for (const auto& [id, design] : served) {
            if (url.find("/webservice/download") != std::string::npos) {
                if (body.find("designId=" + id + "&") != 0) continue;
                ++downloads[id];
                r.body = design.bytes;
                return r;
            }
            if (body.find("get_design_data") != std::string::npos && body.find("\"" + id + "\"") != std::string::npos) {
                r.body = "{\"success\":true,\"data\":{\"file_type\":\"" + design.type + "\"}}";
                return r;
            }
        }
        r.status = 404;
        return r;
    });
    auto library = std::make_shared<CloudLibrary>(service, "me@example.com", false);
    library->loadIndexes();
    service.addLibrary(library);
    library->forceState(CloudLibraryState::Synced);
    CloudEntryPtr folder = library->index.findById(CloudIds::Library);
    ASSERT_NE(folder, nullptr);
    screen_->cloudService = &service;
    panel_->setLibrary(library);
    struct Unbind {  // the service lives on this test's stack
        DesignScreen& screen;
        CloudLibraryPanel* panel;
        std::shared_ptr<CloudLibrary> back;
        CloudService* backService;
        CloudConfig config;
        ~Unbind() {
            panel->setLibrary(back);
            screen.cloudService = backService;
            setCloudConfig(config);
        }
    } unbind{*screen_, panel_, library_, service_.get(), savedConfig};
    panel_->openFolder(folder);
    LibraryExplorer& explorer = *screen_->libraryExplorer;

    enum Outcome { Opens, NotSupported, DownloadFails, NotTheDesign };
    enum Body { Stl, Obj, Page };
    const std::string page = "<!DOCTYPE html>\n<html><body>Please sign in again</body></html>\n";
    const struct {
        const char* name;
        const char* type;  // the service's file type
        Body bytes;
        Outcome outcome;
        size_t triangles;
    } cases[] = {
        {"Store stl", "stl", Stl, Opens, 12},      {"Store stl", "STL", Stl, Opens, 12},
        {"Block", "obj", Obj, Opens, 4},           {"Part.", "stl", Stl, Opens, 12},
        {"Part.obj", "stl", Stl, Opens, 12},       {"Part.stl", "obj", Obj, Opens, 4},
        {"Part.stl", "", Stl, Opens, 12},          {"Part.tar.stl", "", Stl, Opens, 12},
        {"Store stl", "", Stl, NotSupported, 0},   {"Store.v2", "stl", Stl, NotSupported, 0},
        {"Store stl", "xyz", Stl, DownloadFails, 0},
        // A page answered in place of the design is no design of the kind claimed: not opened.
        {"Store stl", "stl", Page, NotTheDesign, 0}, {"Block", "obj", Page, NotTheDesign, 0},
        {"Part.stl", "", Page, NotTheDesign, 0},     {"Part.obj", "stl", Obj, NotTheDesign, 0},
    };
    const auto& tr = ovu::UIManager::instance()->translations();
    int next = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.type);
        const std::string id = std::to_string(7700 + next++);
        {
            std::lock_guard<std::mutex> hold(servedLock);
            served[id] = {c.type, c.bytes == Stl ? stl : c.bytes == Obj ? obj : page};
        }
        CloudEntryPtr entry = CloudIndex::parseLine(id + "||CLOUD_ID_LIBRARY:" + CloudIds::Library + "/" + c.name + ":" + id);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->kind, UserFile);
        ASSERT_TRUE(library->index.add(entry));
        const size_t tabs = tabCount(), shownBefore = boxes.shown().size();
        const size_t meshesBefore = (current().meshPool ? *current().meshPool : MeshPool::instance()).meshes.size();
        if (c.outcome != Opens) boxes.expectBox(0);
        panel_->currentEntry = entry;
        explorer.openSelectedEntry(false);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (explorer.openingEntry && std::chrono::steady_clock::now() < until) {
            service.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(explorer.openingEntry) << "the download never ended";
        const auto shown = boxes.shown();
        if (c.outcome == Opens) {
            EXPECT_EQ(shown.size(), shownBefore) << (shown.empty() ? std::string() : shown.back().message);
            ASSERT_EQ(tabCount(), tabs + 1) << "the design opens in a tab of its own";
            // The meshes the open added to the tab's pool are the served design's.
            const MeshPool& pool = current().meshPool ? *current().meshPool : MeshPool::instance();
            size_t triangles = 0;
            for (size_t i = meshesBefore; i < pool.meshes.size(); ++i) triangles += pool.meshes[i].triangleCount();
            EXPECT_EQ(liveModels(current()), 1u);
            EXPECT_EQ(triangles, c.triangles);
        } else {
            EXPECT_EQ(tabCount(), tabs);
            ASSERT_EQ(shown.size(), shownBefore + 1) << "a design that does not open says so";
            // Each names the design.
            const std::string unsupported = tr.format2("msgAboutFile", c.name, tr.translate("msgFileNotSupported"));
            EXPECT_EQ(shown.back().message, c.outcome == NotSupported   ? unsupported
                                            : c.outcome == NotTheDesign ? tr.format1("msgDownloadDamaged", c.name)
                                                                        : tr.format1("msgDownloadFailed", c.name));
            // A design this program cannot open is kept as it came; a failed download keeps nothing.
            if (c.outcome != NotSupported) EXPECT_FALSE(service.cachePathOf(*entry).exists()) << "nothing is cached";
        }
    }
    // A design opened before opens again from its cached copy as the same kind, with no new download.
    const std::string again = std::to_string(7700);
    CloudEntryPtr cachedEntry = library->index.findById(again);
    ASSERT_NE(cachedEntry, nullptr);
    const size_t tabs = tabCount(), shownBefore = boxes.shown().size();
    panel_->currentEntry = cachedEntry;
    explorer.openSelectedEntry(false);
    EXPECT_FALSE(explorer.openingEntry);
    EXPECT_EQ(tabCount(), tabs + 1);
    EXPECT_EQ(boxes.shown().size(), shownBefore);
    std::lock_guard<std::mutex> hold(servedLock);
    EXPECT_EQ(downloads[again], 1);
}
