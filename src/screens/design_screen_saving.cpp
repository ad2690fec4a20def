// How documents leave the main window: File > Save and Save As, exports, the save of a tab on
// close, G-code copies, uploads into the cloud library with thumbnails, dropped uploads and
// snap kits.
#include "kvq_build_paths.h"
#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/core/file_system.h"
#include "app/core/write_fault.h"
#include "app/core/one_line_text.h"
#include "app/core/path.h"
#include "app/core/temporary_files.h"
#include "cloud/cloud_request.h"
#include "cloud/cloud_service.h"
#include "cloud/index/cloud_entry.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/ui/cloud_library_panel.h"
#include "formats/archive/zip_extractor.h"
#include "formats/document/kvq_document.h"
#include "formats/document/kvq_png.h"
#include "import2d/plenara/document.h"
#include "model/mesh.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/file_dialog.h"
#include "platform/log.h"
#include "platform/stream_rw.h"
#include "platform/texture.h"
#include "screens/design_screen.h"
#include "screens/translated_text.h"
#include "screens/library_explorer.h"
#include "screens/object_tab_bar.h"
#include "view/canvas.h"
#include "view/editor_io.h"
#include "view/scene_editor.h"

namespace {

// The two lists run in parallel, separated by semicolons: the second name describes the second
// extension. A format added to one must be added at the same place in the other.
constexpr const char* kSaveFilter = "kvq;obj;stl";
constexpr const char* kSaveFilterNames = "Korvanelle 3D (*.kvq);OBJ (*.obj);STL (*.stl)";
constexpr int kThumbnailSide = 300;
constexpr int kKitThumbnailSide = 512;

// Why a local save failed, where it can be told: a file is replaced by writing the new one beside
// it first, so a folder that takes no new file cannot have even a writable file saved safely.
std::string couldNotSaveText(const std::string& file) {
    const std::string folder = path(file).parent().toString('/');
    struct stat st;
    // Creating a file in a folder takes both write and search permission, hence the two flags, and
    // AT_EACCESS tests them for the effective user, as a real open would. An empty, missing or
    // non-directory parent skips the test and gets the general text.
    if (!folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return translatedText("CouldNotSaveInFolder", folder);
    return translatedText("CouldNotSave");
}

// Called before each save dialog is opened, so that the dialog belongs to the main window; without
// a UI manager the owner is null.
void setDialogOwner() {
    ovu::UIManager* ui = ovu::UIManager::instance();
    nfdSetOwnerWindow(ui ? ui->mainWindowHandle() : nullptr);
}

// The library entry a scene editor is linked to, however the link was made (opened from the
// library or saved there).
CloudEntryPtr linkedEntry(const std::shared_ptr<ICloudEntry>& link) {
    // The cast gives null for an empty link and for a link of another type, so an editor that is
    // not linked to the library yields null.
    auto* l = dynamic_cast<CloudEntryRef*>(link.get());
    return l ? l->entry : nullptr;
}

CloudLibraryPanel* libraryPanel(DesignScreen& s) {
    return s.libraryExplorer ? s.libraryExplorer->libraryPanel : nullptr;
}

// The editor's scene as a PNG file (opaque white background).
bool renderEditorPng(SceneEditor& editor, const std::string& file, int side, bool selectionOnly) {
    return writeFileReplacing(file, [&](std::ostream& out) {
        SDL_RWops* stream = platform::rwOverStream(out);
        if (!stream) return false;
        const bool ok = editor.renderToImage(stream, side, side, selectionOnly, true, 0, 1.f, 1.f, 1.f, 1.f);
        // The close stands first in the condition so that it runs even after a failed drawing and
        // the stream is released. A failed close also fails the file.
        return SDL_RWclose(stream) == 0 && ok;
    });
}

// A save to the cloud library that kept nothing: the user learns which and why (a refusal of the
// library, or this computer's disk: no space, read-only, or a disk error).
void warnCloudSaveFailed(const std::string& name, CloudAddRefusal refusal, int32_t cause) {
    const char* key = cloudAddRefusalKey(refusal, cause);
    if (ovu::UIManager::instance()) ovu::UIManager::instance()->showMessageBox(0x20, translatedText(key, oneLineText(name)));
}

// Looks at the file name alone, so a dot in a folder's name does not count. "part.gco" has an
// extension; "part", "part." and ".gcode" have none.
bool hasExtension(const std::string& file) {
    const std::string name = path(file).fileName();
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && dot + 1 < name.size();
}

// A failed save is reported under the name of the command the user gave.
const char* saveAsCaptionKey(bool selectionOnly) { return selectionOnly ? "saveSelectionTitle" : "vSaveAsDialogTitle"; }

}  // namespace

// ---------------------------------------------------------------- local saves

bool DesignScreen::saveKvqDocument(const std::string& file, bool selectionOnly, const char* captionKey) {
    // The one place where a scene is written to a local document for the user, for Save as well as
    // Save As. It works on the canvas's current editor, and captionKey gives the title of its
    // warnings.
    SceneEditor* editor = canvas ? canvas->currentEditor() : nullptr;
    if (!editor) return false;
    kvq::KvqDocumentContext ctx;
    const bool ok = kvq::saveKvqDocumentToFile(ctx, file, editor->meshPool ? *editor->meshPool : MeshPool::instance(),
                                               editor->scene, editor->profileText, selectionOnly,
                                               getCloudAccountName());
    // A failure returns before the recent files, the dirty flag and the autosave are touched, so
    // the work still counts as unsaved and its autosave remains.
    if (!ok) {
        logError("Cannot save the document to %s", file.c_str());
        const std::string title = translatedText(captionKey);
        warn(couldNotSaveText(file), title.c_str());
        return false;
    }
    // Saved, but not all as held (texture coordinates beyond the stored range): the user is told.
    if (!ctx.criticalLines.empty()) {
        std::string lines;
        for (const std::string& line : ctx.criticalLines) lines += line + "\n";
        warn(lines, translatedText(captionKey).c_str());
    }
    addRecentFile(file);
    // Only a whole-document save leaves nothing unsaved; its autosave is no longer unsaved work.
    if (!selectionOnly) {
        editor->history.setDirty(false);
        editor->dropAutosave();
    }
    return true;
}

// Returns true only when a document was written. Cancelling, a refused replacement, a failure and
// an STL or OBJ export all return false, so a caller that closes the tab on true does not lose
// unsaved work.
bool DesignScreen::saveAsDialog(bool selectionOnly) {
    SceneEditor* editor = canvas ? canvas->currentEditor() : nullptr;
    if (!editor || (selectionOnly && !canvas->selectionHasSavedModel())) return false;
    setDialogOwner();
    char* chosen = nullptr;
    const std::string dialogTitle = translatedText(selectionOnly ? "vSaveSelectionDialogTitle" : "vSaveAsDialogTitle");
    if (nfdSaveFileDialog(kSaveFilter, nullptr, &chosen, dialogTitle.c_str(), kSaveFilterNames) != NFD_OKAY || !chosen) {
        nfdFree(chosen);
        return false;
    }
    // Copied first, because the dialog's buffer is freed on the next line.
    std::string file = chosen;
    nfdFree(chosen);
    if (file.empty()) return false;
    const DocumentKind kind = documentKindFromFileName(path(file).fileName());
    if (kind == kDocStl || kind == kDocObj) {
        const bool ok = kind == kDocStl ? editor->exportStl(file, selectionOnly) : editor->exportObj(file, selectionOnly);
        if (!ok) {
            const std::string title = translatedText(saveAsCaptionKey(selectionOnly));
            warn(couldNotSaveText(file), title.c_str());
        }
        return false;  // an export leaves the document unsaved
    }
    // Any other name is completed: "box" and "box." both become "box.kvq", the second without a
    // doubled dot.
    if (kind != kDocKvq) {
        if (file.back() != '.') file += '.';
        file += "kvq";
        // The dialog asked about the name as typed, not about the completed one.
        std::error_code ec;
        // Without a UI manager nobody can be asked, so an existing file is left alone. Only the
        // answer 2 lets the save go on.
        if (std::filesystem::exists(file, ec) &&
            (!ovu::UIManager::instance() ||
             ovu::UIManager::instance()->showMessageBox(0x22, translatedText("replaceExistingFile", oneLineText(file)),
                                                       nullptr, this) != 2))
            return false;
    }
    if (!saveKvqDocument(file, selectionOnly, saveAsCaptionKey(selectionOnly))) return false;
    // A saved selection leaves the document tied to its old place. After a whole save the editor
    // takes the new path with origin 1, the value saveDocument tests to save there again without a
    // dialog.
    if (!selectionOnly) {
        editor->setDocumentPath(path(file), 1);
        addTabForPath(path(file));
        ovu::Screen::setNeedsLayout();
    }
    return true;
}

// The origin decides the way: 2 goes back to the linked library entry, 1 to the document's path on
// disk, and any other value asks for a name.
bool DesignScreen::saveDocument() {
    SceneEditor* editor = canvas ? canvas->currentEditor() : nullptr;
    if (!editor) return false;
    if (editor->documentOrigin == 2) return saveLinkedCloudDocument(*editor);
    if (editor->documentOrigin == 1) return saveKvqDocument(editor->documentPath.toString('/'), false, "mnuSave");
    return saveAsDialog(false);
}

bool DesignScreen::saveLinkedCloudDocument(SceneEditor& editor) {
    // The entry as the index holds it now: another device may have renamed or moved it since it
    // was linked, and its folder is where it lies now, not the one the panel showed then.
    auto library = cloudService ? cloudService->currentLibrary() : nullptr;
    // The entry as it was when linked. It gives the name for messages and is the key for finding
    // the present entry in the index.
    const CloudEntryPtr linked = linkedEntry(editor.cloudItem);
    const std::string name = linked ? linked->displayName : editor.documentPath.fileName();
    const char* refusal = nullptr;
    CloudEntryPtr entry, folder;
    // Being signed in is tested first, so the index is consulted only for a library that can take
    // the save.
    if (!library || !library->isLoggedIn()) {
        refusal = "msgCloudSaveSignedOut";
    } else {
        entry = linked ? library->index.find(linked) : nullptr;
        folder = entry ? library->index.findById(entry->parentFolderId()) : nullptr;
        const CloudEntryPtr bin = library->index.findById(CloudIds::RecycleBin);
        // The entry counts as gone when it or its parent is not in the index, when the parent is
        // no folder, or when the parent is the recycle bin or lies anywhere under it. Past this
        // test both entry and folder are non-null, which the upload below relies on.
        if (!entry || !folder || !folder->isFolder() || (bin && (folder->id == bin->id || folder->isUnder(*bin))))
            refusal = "msgCloudSaveEntryGone";
    }
    if (refusal) {
        logError("Cannot save %s in place of its library entry (%s)", name.c_str(), refusal);
        if (ovu::UIManager::instance()) ovu::UIManager::instance()->showMessageBox(0x20, translatedText(refusal, name));
        return false;
    }
    // The entry's present name is passed, so a rename made elsewhere is kept. The upload writes
    // the canvas's current editor, so the editor given to this method must be that one, as it is
    // when saveDocument calls it.
    const bool ok = uploadToCloudLibrary(folder, entry->displayName, true, false);
    if (CloudLibraryPanel* panel = libraryPanel(*this)) panel->refreshView(true, false, false);
    return ok;
}

bool DesignScreen::saveSceneInTab(SceneEditor& editor) {
    if (!canvas) return false;
    // A save writes the shown document and labels the selected tab: both are the saved one's
    // while it runs, and both go back to the document shown before, whatever the save's outcome
    // (a quit or a close that goes no further leaves the user where they were).
    const SceneEditor* shown = canvas->currentEditor();
    // With tab 3 shown and tab 5 to be saved, back is 3: tab 5 is selected, saved, and tab 3
    // selected again. When nothing is shown, back is the saved tab itself.
    const int16_t back = shown ? shown->tabId : editor.tabId;
    canvas->selectScene(editor.tabId);
    selectTabNamed(std::to_string(editor.tabId));
    const bool saved = saveDocument();
    canvas->selectScene(back);
    selectTabNamed(std::to_string(back));
    return saved;
}

bool DesignScreen::exportGcodeFile(const std::string& source) {
    setDialogOwner();
    char* chosen = nullptr;
    const std::string dialogTitle = translatedText("vExportGcodeDialogTitle");
    if (nfdSaveFileDialog("gcode", nullptr, &chosen, dialogTitle.c_str(), "G-Code File (*.gcode *.gco *.g)") !=
            NFD_OKAY ||
        !chosen) {
        nfdFree(chosen);
        return false;
    }
    std::string target = chosen;
    nfdFree(chosen);
    if (target.empty()) return false;
    // "part" becomes "part.gcode", while "part.gco" stays as typed.
    if (!hasExtension(target)) target += ".gcode";
    std::ifstream in(source, std::ios::binary);
    // The target is opened only once the source is open, so a source that cannot be read leaves an
    // existing target as it was.
    bool ok = in.is_open() && editor_io::writeFileReplacing(target, [&](std::ostream& out) {
        char block[65536];
        // The last block is usually short: read then sets the end flag and gcount tells how much
        // arrived. A file of 100000 bytes comes as 65536 and 34464 bytes, and the loop ends after
        // the second.
        while (in) {
            in.read(block, sizeof block);
            const std::streamsize n = in.gcount();
            if (n > 0 && !out.write(block, n)) return false;
        }
        // The loop also stops on a read error, so the copy counts as complete only when the end of
        // the source was really reached.
        return in.eof() && !in.bad();
    });
    if (!ok) {
        logError("Cannot copy the G-code file %s to %s", source.c_str(), target.c_str());
        const std::string title = translatedText("vSaveAsDialogTitle");
        warn(couldNotSaveText(target), title.c_str());
    }
    return ok;
}

// ---------------------------------------------------------------- cloud library

void DesignScreen::saveToCloudLibrary(bool selectionOnly) {
    auto library = cloudService ? cloudService->currentLibrary() : nullptr;
    if (!library || !library->isLoggedIn()) return;
    // Nothing is asked when the selection holds no model that could be saved.
    if (selectionOnly && !(canvas && canvas->selectionHasSavedModel())) return;
    showCloudSaveDialog(selectionOnly);
}

// Writes the current scene to one work file in the cloud folder and reads it back, because the
// library takes both the bytes and the path. The same work file serves every call, so its content
// is valid only until the next upload.
bool DesignScreen::uploadToCloudLibrary(const std::shared_ptr<CloudEntry>& folder, const std::string& name,
                                        bool replaceLinked, bool selectionOnly) {
    SceneEditor* editor = canvas ? canvas->currentEditor() : nullptr;
    if (!editor || !cloudService) return false;
    const std::string work = cloudService->cloudFolder().toString('/') + "/up.kvq";
    std::string bytes;
    // Cleared so that a failure below is not explained with an error left over from an earlier
    // call.
    errno = 0;
    const bool written = ::writeFileReplacing(work, [&](std::ostream& out) {
        kvq::KvqDocumentContext ctx;
        return kvq::writeKvqDocument(ctx, out, editor->meshPool ? *editor->meshPool : MeshPool::instance(), editor->scene,
                                     editor->profileText, selectionOnly, getCloudAccountName());
    });
    if (!written || !readFileToString(work, bytes)) {
        // Taken before logging, which may itself change errno.
        const int err = errno;
        logError("Cannot write the upload file %s", work.c_str());
        warnCloudSaveFailed(name, CloudAddRefusal::NotWritten, localWriteFailureCode(err));
        return false;
    }
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    const bool ok = addToCloudLibrary(editor, kDocKvq, data, work, folder, std::string(), name, replaceLinked,
                                      selectionOnly);
    // Only a new entry for the whole document renames the tab. A replaced entry keeps its name,
    // and a saved selection does not change what the tab holds.
    if (ok && !replaceLinked && !selectionOnly) setCurrentTabLabel(editor->documentPath.fileName(), name);
    return ok;
}

bool DesignScreen::imageThumbnail(const std::string& imagePath, std::vector<uint8_t>& png) {
    // Read as every picture is read to build from: RGBA, turned upright as its EXIF says.
    CIwTexture picture;
    if (!picture.loadImage(imagePath) || !picture.pixels || picture.bytesPerPixel != 4) return false;
    // The surface borrows the picture's pixels without copying them, so picture must live until
    // the surface is freed. The 32-bit format is why anything but four bytes per pixel was turned
    // away above.
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormatFrom(picture.pixels.get(), picture.width, picture.height, 32,
                                                            static_cast<int>(picture.pitch), SDL_PIXELFORMAT_ABGR8888);
    // A height of zero must not reach the division for the aspect ratio below.
    if (!image || image->w <= 0 || image->h <= 0) {
        if (image) SDL_FreeSurface(image);
        return false;
    }
    SDL_Surface* box = SDL_CreateRGBSurfaceWithFormat(0, kThumbnailSide, kThumbnailSide, 32, SDL_PIXELFORMAT_ABGR8888);
    bool ok = box != nullptr;
    if (ok) {
        SDL_FillRect(box, nullptr, SDL_MapRGBA(box->format, 255, 255, 255, 255));
        const double r = static_cast<double>(image->w) / image->h;
        SDL_Rect to;
        // The picture is fitted whole into the square and centred. At 600 x 1200 the ratio is 0.5,
        // so it becomes 150 x 300 with 75 pixels free on the left and right. At 1200 x 600 the
        // ratio is 2, giving 300 x 150 with 75 free above and below.
        if (r < 1) {
            to.w = static_cast<int>(std::floor(kThumbnailSide * r));
            to.h = kThumbnailSide;
            to.x = (kThumbnailSide - to.w) / 2;
            to.y = 0;
        } else {
            to.w = kThumbnailSide;
            to.h = static_cast<int>(std::floor(kThumbnailSide / r));
            to.x = 0;
            to.y = (kThumbnailSide - to.h) / 2;
        }
        // Blending lets the white background show through transparent parts; a plain copy would
        // carry the transparency into the thumbnail.
        SDL_SetSurfaceBlendMode(image, SDL_BLENDMODE_BLEND);
        ok = SDL_BlitScaled(image, nullptr, box, &to) == 0;
        if (ok) {
            SDL_LockSurface(box);
            // SDL may pad the rows of a surface, so pitch can exceed 1200 bytes. The encoder gets
            // no row length and needs the rows packed without gaps, so they are copied one by one.
            std::vector<uint8_t> tight(static_cast<size_t>(kThumbnailSide) * kThumbnailSide * 4);
            for (int y = 0; y < kThumbnailSide; ++y)
                std::memcpy(tight.data() + static_cast<size_t>(y) * kThumbnailSide * 4,
                            static_cast<const uint8_t*>(box->pixels) + static_cast<size_t>(y) * box->pitch,
                            kThumbnailSide * 4);
            SDL_UnlockSurface(box);
            const std::string encoded = kvq::encodePng(kThumbnailSide, kThumbnailSide, 4, tight.data());
            png.assign(encoded.begin(), encoded.end());
            ok = !png.empty();
        }
        SDL_FreeSurface(box);
    }
    SDL_FreeSurface(image);
    return ok;
}

// The common end of editor uploads and dropped files: it gets a thumbnail in the way that suits
// the source, hands both to the library, and then links the editor to the entry. With an editor
// the thumbnail is drawn from its scene whatever the kind; without one, kind decides. sourcePath
// is read for images only.
bool DesignScreen::addToCloudLibrary(SceneEditor* editor, DocumentKind kind, const std::vector<uint8_t>& bytes,
                                     const std::string& filePath, const std::shared_ptr<CloudEntry>& folder,
                                     const std::string& sourcePath, const std::string& name, bool replaceLinked,
                                     bool selectionOnly) {
    auto library = cloudService ? cloudService->currentLibrary() : nullptr;
    if (!library || !folder) return false;
    const std::string thumbPath = cloudService->cloudFolder().toString('/') + "/up.png";
    std::vector<uint8_t> thumb;
    bool thumbFile = true;  // up.png holds the thumbnail (the library moves it into its cache)
    auto defaultThumbnail = [&] {
        ovu::UIManager* ui = ovu::UIManager::instance();
        const std::string file = (ui ? ui->imageFolder() : std::string(KVQ_RESOURCE_DIR) + "/images") +
                                 "/defaultThumbnail.png";
        // A missing default picture is logged but does not stop the upload.
        if (!readWholeFile(file, thumb)) logError("The default thumbnail %s is missing", file.c_str());
    };
    if (editor) {
        errno = 0;
        if (!renderEditorPng(*editor, thumbPath, kThumbnailSide, selectionOnly) || !readWholeFile(thumbPath, thumb)) {
            const int err = errno;
            logError("Cannot render the thumbnail into %s", thumbPath.c_str());
            warnCloudSaveFailed(name, CloudAddRefusal::NotWritten, localWriteFailureCode(err));
            return false;
        }
    } else if (kind == kDocPlenara3) {
        // This thumbnail exists in memory only, so addFile gets an empty path and does not look
        // for up.png.
        thumbFile = false;
        if (!extractPlenaraThumbnail(bytes, thumb)) defaultThumbnail();
    } else if (kind == kDocPlenara) {
        thumbFile = false;
        defaultThumbnail();
    } else if (kind == kDocDesignKit) {
        // The kit brings its own picture: it is extracted to up.png and read back, so both the
        // file and the bytes are there for addFile. A kit without one is not uploaded.
        zip::ZipExtractor extractor;
        if (!library->isLoggedIn() || !extractor.extractZipFromMemory(bytes.data(), bytes.size(), thumbPath, true) ||
            !readWholeFile(thumbPath, thumb))
            return false;
    } else if (kind == kDocImage) {
        // The scaled picture is also written to up.png, because thumbFile stays true on this
        // branch and the library will take the file.
        if (!imageThumbnail(sourcePath, thumb) || !writeFileReplacing(thumbPath, std::string_view(
                                                     reinterpret_cast<const char*>(thumb.data()), thumb.size())))
            return false;
    } else {
        // Without an editor, a kind not handled above goes up with an empty thumbnail.
        thumbFile = false;
    }
    // Goes in as the entry to replace, or as null for a new one. It is passed by address, and the
    // editor is linked below to the entry it holds after the call.
    CloudEntryPtr entry = replaceLinked && editor ? linkedEntry(editor->cloudItem) : nullptr;
    const bool ok = library->addFile(folder, name, bytes.data(), static_cast<int32_t>(bytes.size()), path(filePath),
                                     thumb.data(), static_cast<int32_t>(thumb.size()), thumbFile ? path(thumbPath) : path(),
                                     &entry, true);
    if (!ok) {
        // Nothing was saved: the document stays unsaved, and the user learns why.
        warnCloudSaveFailed(name, library->addRefusal, library->localWriteCode);
        return false;
    }
    if (CloudLibraryPanel* panel = libraryPanel(*this)) panel->showSyncActivity();
    // A saved selection leaves the editor's link, its dirty flag and its autosave alone, since the
    // rest of the document is still unsaved.
    if (editor && !selectionOnly) {
        editor->setCloudDocument(std::make_shared<CloudEntryRef>(folder), std::make_shared<CloudEntryRef>(entry));
        editor->history.setDirty(false);
        editor->dropAutosave();
    }
    return true;
}

// ---------------------------------------------------------------- dropped files and snap kits

bool DesignScreen::convertForSnapKit(const std::string& source, const std::string& target) {
    // Loads into an editor of its own and not the canvas's current one, so the document the user
    // has open is not touched.
    auto editor = makeSceneEditor(-1);
    editor->applyCamera();
    logInfo("Open to convert: %s\n", source.c_str());
    if (!openFilesIntoScene(*editor, source, source, 0)) return false;
    logInfo("Converting to: %s\n", target.c_str());
    for (SceneModel& m : editor->scene.models) m.storedByte = 0;
    kvq::KvqDocumentContext ctx;
    // Writes the whole scene with an empty profile text, and reports failure to the caller only,
    // without a message box.
    return kvq::saveKvqDocumentToFile(ctx, target, *editor->meshPool, editor->scene, std::string(), false,
                                      getCloudAccountName());
}

bool DesignScreen::renderSnapKitThumbnail(const std::string& source, const std::string& target) {
    auto editor = makeSceneEditor(-1);
    editor->applyCamera();
    logInfo("Open to generate thumb: %s\n", source.c_str());
    if (!openFilesIntoScene(*editor, source, "document.kvq", 0)) return false;
    logInfo("Generate thumb: %s\n", target.c_str());
    return renderEditorPng(*editor, target, kKitThumbnailSide, false);
}

// Handles three cases. A folder is first turned into a kit file, which then goes on like a dropped
// kit; kits, images and the two Plenara kinds go up without an editor; anything else is opened in
// a temporary editor to draw its thumbnail.
bool DesignScreen::uploadDroppedFile(const std::shared_ptr<CloudEntry>& folder, const std::string& dropped) {
    std::string file = dropped;
    DocumentKind kind = documentKindFromFileName(path(file).fileName());
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (kind == kDocUnknown) {
        std::error_code ec;
        // A name of unknown kind is accepted only in developer mode and only if it is a folder.
        if (!developerMode || !std::filesystem::is_directory(file, ec)) return false;
        const std::string howTo =
            "Would you like to convert this folder to a SnapKit?\n\n"
            "HOW TO MAKE A SNAPKIT\n"
            "- Put the OBJ files (with their MTL, JPG and PNG files) in a hierarchy of folders.\n"
            "- The root folder must contain an icon called 'icon.png'.\n"
            "- Name each OBJ file after the object it holds.\n"
            "- Each sub-folder's name is the heading of a category.\n\n"
            "  Kit/\n"
            "    icon.png\n"
            "    Wheels/\n"
            "      Big wheel.obj, Big wheel.mtl\n"
            "    Frames/\n"
            "      Long frame.obj\n";
        // Past this line ui is not null, so the later questions use it without a test.
        if (!ui || ui->showMessageBox(2, howTo) != 2) return false;
        zip::ZipExtractor extractor;
        // Both hooks are set before the conversion starts: the extractor walks the folder and
        // calls back here to turn an OBJ file into a document and to draw a document's icon.
        extractor.converter = [this](const std::string& obj, const std::string& doc, void*) {
            return convertForSnapKit(obj, doc);
        };
        extractor.iconMaker = [this](const std::string& doc, const std::string& png, void*) {
            return renderSnapKitThumbnail(doc, png);
        };
        std::vector<std::string> files;
        std::string message;
        if (!extractor.convertSnapKitFolder(file, files, message)) {
            ui->showMessageBox(0x20, "Cannot create a snapKit.\n" + message);
            return false;
        }
        const path folderPath(file);
        // The kit is put beside its folder under the same name: "/work/Kit" gives "/work/Kit.kvz".
        const std::string kit = folderPath.parent().toString('/') + "/" + folderPath.fileName() + ".kvz";
        if (std::filesystem::exists(kit, ec) &&
            ui->showMessageBox(0x22, "The file '" + kit + "' exists already. Do you want to replace it?") != 2)
            return false;
        if (!extractor.packSnapKitFolder(file, files, kit, message)) {
            ui->showMessageBox(0x20, message + "\nValidation succeeded, but the snapKit could not be packed.");
            return false;
        }
        // Declining the upload returns false, but the packed kit stays on disk.
        if (ui->showMessageBox(0x32, message + "A snapKit was created at the path '" + kit +
                                         "', do you want to upload it?") != 2)
            return false;
        file = kit;
        kind = kDocDesignKit;
    }
    CloudLibraryPanel* panel = libraryPanel(*this);
    const std::string name = path(file).fileName();
    // The name is confirmed before the file is read, so a refused name costs no loading. Without a
    // library panel this step is skipped.
    if (panel && !panel->confirmSaveName(name, nullptr)) return false;
    std::vector<uint8_t> bytes;
    if (!readWholeFile(file, bytes)) return false;
    bool ok = false;
    if (kind == kDocDesignKit || kind == kDocPlenara || kind == kDocPlenara3 || kind == kDocImage) {
        // No work file exists for a dropped file, so the file path is empty and the library gets
        // the bytes. The dropped path goes along as the source, from which an image's thumbnail is
        // made.
        ok = addToCloudLibrary(nullptr, kind, bytes, std::string(), folder, file, name, false, false);
    } else {
        auto editor = makeSceneEditor(-1);
        editor->applyCamera();
        // The scene is opened only for its thumbnail: the bytes uploaded are those of the dropped
        // file, not a newly saved document. A file that cannot be opened is not uploaded.
        if (openFilesIntoScene(*editor, file, file, 0))
            ok = addToCloudLibrary(editor.get(), kind, bytes, std::string(), folder, file, name, false, false);
    }
    if (panel) panel->refreshView(true, false, false);
    return ok;
}
