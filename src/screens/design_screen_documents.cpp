// How files enter the main window: the import dispatcher by document kind, new and opened tabs,
// the open dialog, dropped files, recent files and recovered documents.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/app_settings.h"
#include "app/core/file_system.h"
#include "app/core/one_line_text.h"
#include "app/core/path.h"
#include "app/core/temporary_files.h"
#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/ui/cloud_library_panel.h"
#include "formats/document/kvq_document.h"
#include "import2d/artwork_import.h"
#include "import2d/plenara/document.h"
#include "model/mesh.h"
#include "ovu/menu.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/file_dialog.h"
#include "platform/fd_io.h"
#include "platform/log.h"
#include "printing/print_panel.h"
#include "printing/print_settings.h"
#include "screens/design_screen.h"
#include "screens/translated_text.h"
#include "screens/editor_import_target.h"
#include "ovu/file_problem.h"
#include "screens/import_wizards.h"
#include "screens/library_explorer.h"
#include "screens/object_tab_bar.h"
#include "screens/recovered_documents_window.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

constexpr const char* kOpenFilter = "kvq,plenara,plenara3,obj,stl,png,jpg,svg;kvq;plenara,plenara3;obj;stl;png,jpg;svg";
// Names of the groups above, in their order ("All supported files" comes from the language file).
constexpr const char* kOpenFilterNames =
    "Korvanelle 3D (*.kvq);Plenara (*.plenara *.plenara3);OBJ (*.obj);STL (*.stl);Pictures (*.png *.jpg);SVG (*.svg)";
constexpr int32_t kUndoImportDocument = 10;

// One file's share of the pool and of the placement records.
struct MeshFileRange {
    int meshFirst, meshEnd, placementFirst, placementEnd;
};

// An import's refusal in the toolkit's language (the key itself without a toolkit).
std::string refusalText(const ImportTarget& target) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    return ui ? importRefusalText(target, ui->translations()) : target.refusalKey;
}

bool isFolder(const std::string& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

// SVG and Plenara documents: drawings that become solids through a conversion.
bool isDrawingKind(DocumentKind k) { return k == kDocSvg || k == kDocPlenara || k == kDocPlenara3 || k == kDocQzt; }

// The kind a file opens as: its name's, else its content's.
DocumentKind fileKind(const std::string& file) {
    const DocumentKind k = documentKindFromFileName(path(file).fileName());
    if (k != kDocUnknown) return k;
    // A Plenara document is known by its content whatever its name.
    PlenaraDocument probe;
    return !isFolder(file) && sniffPlenaraFile(probe, file.c_str()) ? kDocPlenara : kDocUnknown;
}

}  // namespace

// ---------------------------------------------------------------- message helpers

bool DesignScreen::askYesNo(const std::string& text, const char* title) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    return ui && ui->showMessageBox(2, text, title, this) == 2;
}

void DesignScreen::warn(const std::string& text, const char* title) {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->showMessageBox(0x20, text, title, this);
}

bool DesignScreen::refuseSpecialFile(const std::string& file) {
    if (!platform::isSpecialFile(file)) return false;
    logError("Not opened: %s is not a regular file", file.c_str());
    if (ovu::UIManager* ui = ovu::UIManager::instance())
        warn(ui->translations().format1("msgNotAFile", oneLineText(file)));
    return true;
}

bool DesignScreen::refuseEmptyFile(const std::string& file) {
    // Said before any reader or wizard takes it: a wizard would only find out once asked to import.
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
    logError("Not opened: %s is empty", file.c_str());
    if (ovu::UIManager* ui = ovu::UIManager::instance())
        warn(ui->translations().format1("msgEmptyFile", oneLineText(file)));
    return true;
}

bool DesignScreen::refuseUnreadableFile(const std::string& file) {
    const int error = platform::unreadableFileError(file);
    if (error == 0) return false;
    logError("Not opened: %s cannot be opened: %s", file.c_str(), std::strerror(error));
    if (ovu::UIManager::instance()) warn(unreadableFileText(file, error));
    return true;
}

void DesignScreen::refuseDocument(const std::string& file, HandOverRefusal why, int error) {
    if (why == HandOverRefusal::Unreadable) {
        // What the copy that handed it over found there, in the words every other way uses.
        logError("Not opened: %s cannot be opened by the copy that handed it over: %s", file.c_str(),
                 std::strerror(error));
        if (ovu::UIManager::instance()) warn(unreadableFileText(file, error));
        return;
    }
    logError("Not opened: %s names another file here than for the copy that handed it over", file.c_str());
    if (ovu::UIManager* ui = ovu::UIManager::instance())
        warn(ui->translations().format1("msgHandedFileNotHere", oneLineText(file)));
}

// ---------------------------------------------------------------- editors and tabs

std::unique_ptr<SceneEditor> DesignScreen::makeSceneEditor(int16_t tabId) {
    auto editor = std::make_unique<SceneEditor>(tabId, this);
    editor->tabId = tabId;
    editor->meshPool = &MeshPool::instance();
    editor->setDesignScreen(this);
    if (canvas) {
        editor->bedGrid = &canvas->bedGrid;
        editor->gizmoFigure = canvas->arrowShape.get();
        editor->sculptBrushMesh = canvas->brushSphere.get();
        editor->manipulator.shapes = &canvas->editHandleShapes;
        editor->stretch.shapes = &canvas->editHandleShapes;
        editor->createColour = canvas->createColour;
        editor->lineColour = canvas->lineColour;
    }
    return editor;
}

// The tab bar's row of the current document. The tab bar labels its selected row itself; an
// older bar keeps a label list by tab number instead.
namespace {

template <class Bar>
auto labelSelectedRow(Bar& bar, const std::string& label, const std::string& fullName, int)
    -> decltype(bar.setSelectedTabLabel(label, &fullName)) {
    bar.setSelectedTabLabel(label, &fullName);
}
template <class Bar>
void labelSelectedRow(Bar& bar, const std::string& label, const std::string&, long) {
    if (bar.current < 0) return;
    if (static_cast<size_t>(bar.current) >= bar.labels.size()) bar.labels.resize(static_cast<size_t>(bar.current) + 1);
    bar.labels[static_cast<size_t>(bar.current)] = label;
}
template <class Bar>
auto selectedRowName(const Bar& bar, int) -> decltype(bar.getSelectedName()) {
    return bar.getSelectedName();
}
template <class Bar>
std::string selectedRowName(const Bar& bar, long) {
    return std::to_string(bar.current);
}
template <class Bar>
auto selectRowNamed(Bar& bar, const std::string& name, int) -> decltype(void(bar.selectItem(name, false))) {
    bar.selectItem(name, false);
}
template <class Bar>
void selectRowNamed(Bar& bar, const std::string& name, long) {
    bar.current = std::atoi(name.c_str());
}

}  // namespace

void DesignScreen::setCurrentTabLabel(const std::string& label, const std::string& fullName) {
    if (objectTabBar) labelSelectedRow(*objectTabBar, label, fullName, 0);
}

std::string DesignScreen::selectedTabName() const {
    return objectTabBar ? selectedRowName(*objectTabBar, 0) : std::string();
}

void DesignScreen::selectTabNamed(const std::string& name) {
    if (objectTabBar && !name.empty()) selectRowNamed(*objectTabBar, name, 0);
}

void DesignScreen::newDocumentTab() {
    if (!canvas) return;
    leavePrintPreview();
    canvas->addScene(nullptr);
    if (SceneEditor* e = canvas->currentEditor())
        e->setDocumentPath(path(objectTabBar ? objectTabBar->currentLabel() : std::string("Untitled")), 0);
}

void DesignScreen::addSceneTab(std::unique_ptr<SceneEditor> editor) {
    if (!canvas) return;
    const bool named = editor && !editor->documentPath.empty();
    const path p = editor ? editor->documentPath : path();
    leavePrintPreview();
    canvas->addScene(std::move(editor));
    SceneEditor* e = canvas->currentEditor();
    if (e && !named) e->setDocumentPath(path(objectTabBar ? objectTabBar->currentLabel() : std::string("Untitled")), 0);
    else if (named) addTabForPath(p);
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->setFocus(nullptr);
}

void DesignScreen::addTabForPath(const path& p) {
    const std::string name = p.fileName();
    const size_t dot = name.rfind('.');
    const std::string label = oneLineText(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
    setCurrentTabLabel(label, label);
}

void DesignScreen::finishSceneImport(SceneEditor& editor) {
    editor.refreshManipulator(true);
    editor.pointerToDragPlane(Vec3{}, editor.dragAlongVertical);
}

// ---------------------------------------------------------------- the import dispatcher

bool DesignScreen::importNativeDocument(SceneEditor& editor, const std::string& file, uint32_t flags) {
    Scene& scene = editor.scene;
    const size_t before = scene.models.size();
    kvq::KvqDocumentContext ctx;
    ctx.fontsProvider = this;
    std::string profile;
    kvq::readKvqDocument(ctx, file, editor.meshPool ? *editor.meshPool : MeshPool::instance(), scene, profile);
    const std::vector<std::string>& lines = ctx.criticalLines;
    // A reader that gave up read nothing to keep, whatever it noted before: the open fails, so
    // the file never becomes a tab's save target.
    const std::string critical = ctx.firstCritical();
    bool whole = true;
    if (!critical.empty()) {
        whole = false;
        warn(SceneEditor::aboutFile(file, translatedText(critical)));
    } else if (!lines.empty()) {
        if (askYesNo(SceneEditor::aboutFile(file, translatedText("kvq_errors_report")))) {
            std::string all;
            for (const auto& l : lines) all += l + "\n";
            warn(SceneEditor::aboutFile(file, translatedText(all)));
        }
    }
    const size_t read = scene.models.size() - before;
    scene.selectModelsFrom(before);
    if ((flags & (kImportDirect | kImportGroup)) && read > 1) scene.groupSelected(editor.tabId);
    if (flags & kImportUndoStep) {
        editor.history.current.begin(kUndoImportDocument, scene, Vec3{});
        if (!(flags & kImportDirect)) editor.history.commitPending(scene);
        notifySceneChanged(editor);
    }
    if (!profile.empty()) editor.profileText = profile;
    if (!(flags & kImportDirect) && !profile.empty()) {
        const std::string name = path(file).fileName();
        const size_t dot = name.find('.');
        const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
        const std::string profileName = stem + " print profile";
        if (printing::PrintPanelsManager::instance()->currentPanel() && advancedPrintSettings) {
            advancedPrintSettings->addProfileItem(profileName, profileName);
            advancedPrintSettings->saveCustomIniProfile(profileName, profile);
        }
    }
    finishSceneImport(editor);
    return whole;
}

int DesignScreen::importFiles(SceneEditor& editor, const std::vector<std::string>& paths, DocumentKind kind,
                              uint32_t flags) {
    Scene& scene = editor.scene;
    MeshPool& pool = editor.meshPool ? *editor.meshPool : MeshPool::instance();
    const size_t modelsBefore = scene.models.size();
    scene.deselectAll();
    Box3 total;
    std::vector<SnapPoint> placements;
    std::vector<MeshFileRange> meshFiles;
    bool backgroundSet = false;
    // A design read whole opens even when it holds no models (all of them deleted before it was
    // saved): an empty design is a design.
    bool designRead = false;
    const bool noWizard = flags & (kImportDirect | kImportNoWizard);

    // Mesh files read so far become models, fitted to the bed as one set (also when the list
    // holds other kinds or ends at a wizard, so no read mesh is left without a model).
    auto buildMeshModels = [&] {
        bool any = false;
        for (const auto& f : meshFiles) any |= f.meshEnd > f.meshFirst;
        if (!any) return;
        const int action = settings ? settings->largeModelAction : 0;
        float scale = 1.f;
        if (action != 2) {
            const float fit = editor.maxScaleToFitBed(total);
            if (fit < 1.f) scale = action == 0 && !askYesNo(translatedText("kvq_resizeMeshes")) ? 1.f : fit;
        }
        for (const auto& f : meshFiles)
            if (f.meshEnd > f.meshFirst)
                editor.addMeshRangeAsModel(pool, f.meshFirst, f.meshEnd, placements, f.placementFirst,
                                           f.placementEnd, scale, false, false, false, false, true);
        meshFiles.clear();
        finishSceneImport(editor);
    };

    for (const std::string& given : paths) {
        // A relative name is the working folder's file: its folder is never an empty text.
        const path p = absolutePath(given);
        const std::string file = p.toString('/');
        if (refuseSpecialFile(file) || refuseUnreadableFile(file) || refuseEmptyFile(file)) continue;
        const std::string name = p.fileName();
        const std::string folder = p.parent().toString('/');
        const DocumentKind k = kind ? kind : fileKind(file);
        const int meshFirst = static_cast<int>(pool.meshes.size());
        const int placementFirst = static_cast<int>(placements.size());
        Box3 box;
        bool meshFile = false;
        switch (k) {
            case 4:
            case kDocObj:
                editor.importObjFile(pool, folder, name, placements, box, nullptr, nullptr, nullptr,
                                     flags & kImportDirect);
                meshFile = true;
                break;
            case kDocStl:
                editor.importStlFile(pool, folder, name, box, nullptr, nullptr);
                meshFile = true;
                break;
            case 6:
                if (!backgroundSet) editor.setBackgroundImage(file);
                backgroundSet = true;
                break;
            case kDocKvq:
                designRead |= importNativeDocument(editor, file, flags);
                break;
            case kDocPlenara:
            case kDocPlenara3:
            case kDocQzt:
            case kDocSvg:
                if (noWizard) {
                    EditorImportTarget target(editor);
                    const bool ok = importPlenara ? importPlenara(file, kConvertExtrusion, k)
                                                  : importPlenaraFile(kConvertExtrusion, target, k, file, editor.bedLimits(), true,
                                                                      true, true);
                    if (!ok && !target.refusalKey.empty())
                        warn(SceneEditor::aboutFile(file, refusalText(target)));
                    else if (!ok)
                        warn(SceneEditor::aboutFile(
                            file, translatedText(k == kDocSvg ? "CantOpenSVGFile" : "CantOpenPlenaraFile")));
                    else if (!target.noticeKey.empty()) warn(translatedText(target.noticeKey, target.noticeDetail));
                    notifySceneChanged(editor);
                    finishSceneImport(editor);
                } else {
                    buildMeshModels();
                    plenaraImportWizard->setPendingFile(file, &editor, k);
                    plenaraImportWizard->createWindow();
                    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->addWindowScreen(plenaraImportWizard);
                    return 255;
                }
                break;
            case kDocImage:
                if (noWizard) {
                    editor.addImageMesh(file);
                    notifySceneChanged(editor);
                    finishSceneImport(editor);
                } else {
                    buildMeshModels();
                    lithophaneImportWizard->setPendingFile(file, &editor);
                    lithophaneImportWizard->createWindow();
                    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->addWindowScreen(lithophaneImportWizard);
                    return 255;
                }
                break;
            default:
                break;
        }
        if (!meshFile) continue;
        const int meshEnd = static_cast<int>(pool.meshes.size());
        const int placementEnd = static_cast<int>(placements.size());
        if (meshEnd == meshFirst) continue;
        SceneEditor::centreImportedMeshes(box, pool, meshFirst, meshEnd, placements, placementFirst, placementEnd,
                                          false);
        total.addBox(box);
        meshFiles.push_back({meshFirst, meshEnd, placementFirst, placementEnd});
    }
    buildMeshModels();
    return scene.models.size() > modelsBefore || designRead ? 1 : 0;
}

bool DesignScreen::openFilesIntoScene(SceneEditor& editor, const std::string& file, const std::string& kindSource,
                                      uint32_t flags) {
    return importFiles(editor, {file}, documentKindFromFileName(path(kindSource).fileName()), flags) != 0;
}

bool DesignScreen::openFilesIntoScene(std::unique_ptr<SceneEditor> editor, const std::string& file,
                                      const std::string& kindSource, uint32_t flags) {
    if (!editor) return false;
    const int result = importFiles(*editor, {file}, documentKindFromFileName(path(kindSource).fileName()), flags);
    if (result == 1) addSceneTab(std::move(editor));
    else if (result != 0) handToWizard(std::move(editor));
    return result != 0;
}

void DesignScreen::handToWizard(std::unique_ptr<SceneEditor> editor) {
    // The wizard that took the file makes the editor a tab once its import succeeds.
    if (plenaraImportWizard && plenaraImportWizard->targetEditor == editor.get())
        plenaraImportWizard->adoptNewEditor(std::move(editor));
    else if (lithophaneImportWizard && lithophaneImportWizard->targetEditor == editor.get())
        lithophaneImportWizard->adoptNewEditor(std::move(editor));
}

bool DesignScreen::takesDocuments() const {
    return !(plenaraImportWizard && plenaraImportWizard->hasNativeWindow()) &&
           !(lithophaneImportWizard && lithophaneImportWizard->hasNativeWindow());
}

bool DesignScreen::openWithKind(const std::string& file, const std::string& kindSource, uint32_t flags) {
    SceneEditor* editor = canvas ? canvas->currentEditor() : nullptr;
    if (!editor) return false;
    if (documentKindFromFileName(path(kindSource).fileName()) == kDocUnknown && fileKind(file) == kDocUnknown) {
        warn(SceneEditor::aboutFile(file, translatedText("msgFileNotSupported")));
        return false;
    }
    return openFilesIntoScene(*editor, file, kindSource, flags);
}

// ---------------------------------------------------------------- opening documents

bool DesignScreen::openDocument(const std::string& file, bool remember, const std::string* kindText) {
    if (!canvas) return false;
    if (refuseSpecialFile(file) || refuseUnreadableFile(file)) return false;
    // A file of no kind the program reads opens nothing: say so here, where the user looks (one
    // handed over from another copy, too).
    const DocumentKind named = kindText ? documentKindFromFileName(path(*kindText).fileName()) : kDocUnknown;
    if (named == kDocUnknown && fileKind(file) == kDocUnknown) {
        warn(SceneEditor::aboutFile(file, translatedText("msgFileNotSupported")));
        return false;
    }
    auto editor = makeSceneEditor(-2);
    if (named != kDocUnknown) {
        // A hint that names a kind: the file is read as that kind and takes the hint as its name,
        // whatever its own name says (an upload's temporary file), as on the command line.
        path name(*kindText);
        editor->setKvqPath(name, true);
        return openFilesIntoScene(std::move(editor), file, *kindText, kImportNoWizard);
    }
    path kvqName(file);
    const bool converted = remember && editor->setKvqPath(kvqName, false);
    const DocumentKind own = documentKindFromFileName(path(file).fileName());
    const bool twoD = isDrawingKind(own);
    if (converted && kindText && !kindText->empty() && twoD) {
        // The kind text names a 2D conversion of an SVG or Plenara file; other files open as
        // themselves.
        const int kind = own;
        const int conversion = conversionTypeFromName(kindText->c_str());
        EditorImportTarget target(*editor);
        const bool ok = importPlenara ? importPlenara(file, conversion, kind)
                                      : importPlenaraFile(conversion, target, kind, file, editor->bedLimits(), true, false, false);
        if (!ok) {
            // The import's own reason when it gave one (a cancel among them).
            if (!target.refusalKey.empty())
                warn(SceneEditor::aboutFile(file, refusalText(target)));
            else warn(SceneEditor::aboutFile(file, translatedText(kind == kDocSvg ? "CantOpenSVGFile" : "CantOpenPlenaraFile")));
            return false;
        }
        if (editor->scene.models.empty()) return false;
        addSceneTab(std::move(editor));
        return true;
    }
    if (!openFilesIntoScene(std::move(editor), file, file, 0)) return false;
    if (remember) addRecentFile(file);
    return true;
}

void DesignScreen::openFileDialog(bool merge) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    nfdSetOwnerWindow(ui ? ui->mainWindowHandle() : nullptr);
    const std::string title = translatedText(merge ? "vMergeDialogTitle" : "vOpenDialogTitle");
    const std::string names = translatedText("vOpenFilterAll") + ';' + kOpenFilterNames;
    nfdPathSet set;
    if (nfdOpenFilesDialog(kOpenFilter, nullptr, &set, title.c_str(), names.c_str()) != NFD_OKAY)
        return;
    std::vector<std::string> files;
    for (size_t i = 0; i < nfdPathSetCount(&set); ++i) {
        const std::string p = nfdPathSetPath(&set, i);
        if (documentKindFromFileName(path(p).fileName()) == kDocUnknown) warn(translatedText("msgFileNotSupported"));
        else files.push_back(p);
    }
    nfdPathSetFree(&set);
    if (merge) {
        if (SceneEditor* e = canvas ? canvas->currentEditor() : nullptr) importFiles(*e, files, kDocUnknown, kImportUndoStep);
    } else if (files.size() == 1) {
        openDocument(files.front(), true, nullptr);
    } else {
        openFilesInNewScene(files);
    }
}

bool DesignScreen::openFilesInNewScene(const std::vector<std::string>& files) {
    if (!canvas) return false;
    auto editor = makeSceneEditor(-2);
    const int result = importFiles(*editor, files, kDocUnknown, 0);
    if (result == 1) addSceneTab(std::move(editor));
    else if (result != 0) handToWizard(std::move(editor));
    return result != 0;
}

// ---------------------------------------------------------------- dropped files

std::shared_ptr<CloudEntry> DesignScreen::libraryDropFolder() {
    auto library = cloudService ? cloudService->currentLibrary() : nullptr;
    if (!library || !library->isLoggedIn()) return nullptr;
    CloudLibraryPanel* panel = libraryExplorer ? libraryExplorer->libraryPanel : nullptr;
    if (!panel || !panel->isShownWithArea()) return nullptr;
    return panel->currentFolder;
}

void DesignScreen::onFilesDropped(const std::vector<std::string>& files, int x, int y) {
    if (filesDropped) {
        filesDropped(files, x, y);
        return;
    }
    if (y > 0) {
        ovu::Widget* explorer = libraryExplorer;
        if (explorer && explorer->isShownWithArea() && explorer->containsPoint(static_cast<float>(x),
                                                                                static_cast<float>(y))) {
            const auto folder = libraryDropFolder();
            if (!folder) return;
            for (const auto& f : files)
                if (!uploadDroppedFile(folder, f)) break;
            return;
        }
        if (SceneEditor* e = canvas ? canvas->currentEditor() : nullptr) importFiles(*e, files, kDocUnknown, kImportUndoStep);
        return;
    }
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->makeScreenCurrent(this);
    for (const auto& f : files) openDocument(f, true, nullptr);
}

// ---------------------------------------------------------------- recent files

std::string DesignScreen::recentFileKey(const std::string& file) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(file), ec);
    if (ec) p = std::filesystem::path(file);
    return p.lexically_normal().string();
}

void DesignScreen::addRecentFile(const std::string& file) {
    if (!settings) return;
    const std::string key = recentFileKey(file);
    auto& list = settings->recentFiles;
    if (!list.empty() && list.front() == key) return;
    // Most recent first: the menu is filled again in the list's new order.
    if (openRecentMenu) {
        const auto items = openRecentMenu->items();
        for (const auto& item : items)
            if (item != emptyListItem && !item->isMenu() &&
                std::find(list.begin(), list.end(), item->name) != list.end())
                openRecentMenu->removeItem(item);
    }
    list.erase(std::remove(list.begin(), list.end(), key), list.end());
    list.insert(list.begin(), key);
    if (list.size() > AppSettings::kMaxRecentFiles) list.resize(AppSettings::kMaxRecentFiles);
    fillRecentFiles();
    settings->saveUserSettings();
}

void DesignScreen::removeRecentFile(const std::string& file) {
    if (!settings) return;
    auto& list = settings->recentFiles;
    // Entries are stored as they were written; each item's name is its entry.
    auto it = std::find(list.begin(), list.end(), file);
    if (it == list.end()) it = std::find(list.begin(), list.end(), recentFileKey(file));
    if (it == list.end()) return;
    const std::string entry = *it;
    list.erase(it);
    if (openRecentMenu)
        for (const auto& item : openRecentMenu->items())
            if (item != emptyListItem && !item->isMenu() && item->name == entry) {
                openRecentMenu->removeItem(item);
                break;
            }
    settings->saveUserSettings();
    if (list.empty() && emptyListItem) emptyListItem->setVisible(true);
    if (openRecentMenu) openRecentMenu->syncNativeMenu(true);
}

void DesignScreen::onOpenRecentMenu(ovu::PopupMenuItem& item) {
    const std::string file = item.name;  // the path (the menu shows it on one line); the item may go
    if (openDocument(file, true, nullptr)) return;
    // A file that is gone leaves the list, and so does a name that now holds no document (a
    // folder, a pipe, a device), which the list cannot hold, once its reason was shown; a file
    // that exists but did not open stays.
    if (platform::isMissingFile(file)) {
        warn(translatedText("could_not_find", oneLineText(file)));
        removeRecentFile(file);
    } else if (!AppSettings::isRecentFileEntry(file)) {
        removeRecentFile(file);
    }
}

// ---------------------------------------------------------------- recovered documents

void DesignScreen::offerRecoveredDocuments() {
    // The autosaves folder, and the fallbacks a run whose folder took no file kept its work in.
    const std::vector<std::string> folders = autosaveFolders(localDataFolder_);
    std::vector<std::string> files;
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::string& folder = folders[i];
        // No folder yet is nothing to recover, as an empty one is; a fallback counts only as this
        // user's own folder.
        struct stat st{};
        if (folder.empty() || !isFolder(folder) ||
            (i > 0 && (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())))
            continue;
        std::vector<std::string> names;
        listDirectory(folder, "", names, true);
        for (const std::string& f : names) {
            // Only the program's own autosaves: a plain file (no link, folder or pipe) named as the
            // autosave names its files; notes, models and a save's hidden temporary file are no work.
            struct stat file{};
            if (!isAutosaveName(f) || ::lstat((folder + "/" + f).c_str(), &file) != 0 ||
                !S_ISREG(file.st_mode))
                continue;
            // A running copy's autosaves are its live work, not left from a run that ended.
            if (fileHeldByRunningCopy(folder + "/" + f)) continue;
            // A fallback's rows name their whole path.
            files.push_back(i == 0 ? f : folder + "/" + f);
        }
    }
    if (files.empty()) {
        disableOpenRecovered();
        return;
    }
    recoveredDocumentsWindow->fill(files);
    recoveredDocumentsWindow->createWindow();
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->addWindowScreen(recoveredDocumentsWindow);
}

void DesignScreen::disableOpenRecovered() {
    if (fileMenu) fileMenu->setItemEnabled("OpenRecovered", false);
}
