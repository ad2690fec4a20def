/*
 * Prepares a kit folder for packing and, separately, imports a downloaded kit.
 * convertSnapKitFolder converts sources, pairs each document with a picture and collects the names
 * to pack. SnapKitData runs the import on one worker thread: extractPackage refills the kit
 * folder, then listKitFolder sorts its documents by subfolder. The atomic state joins the two
 * steps and is also how reset stops them, so each step moves on by compare-and-exchange from the
 * state it expects.
 */
#include "formats/archive/snap_kit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "app/core/file_system.h"
#include "app/core/text.h"
#include "platform/crash_handler.h"
#include "platform/log.h"

namespace zip {
namespace {

std::string join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Files that share a name up to the last dot share one record: "chair.kvq" and "chair.PNG" give
// flags 3.
struct StemFiles {
    int flags = 0;  // 1 a document of the folder's extension, 2 a ".png" picture
    std::string document, picture;  // real names
};

}  // namespace

// An empty extension marks the top call, which calls itself for each direct subfolder; those calls
// get an extension and go no deeper. Names are appended to files relative to the top folder. error
// also collects warnings and information, so only the return value tells success.
bool ZipExtractor::convertSnapKitFolder(std::string folder, std::vector<std::string>& files, std::string& error,
                                        const std::string& extension) {
    logInfo("Validating snapKit folder '%s'", folder.c_str());
    bool result = true;
    const bool top = extension.empty();
    const std::string ext = top ? ".kvq" : extension;
    if (top) ignoredSubFolders = ignoredFiles = convertedFiles = 0;

    // Conversion writes documents and pictures beside the sources and packing reads them: a
    // symbolic link among them would lead both to another place.
    std::vector<std::string> names;
    listDirectory(folder, "", names, false);
    for (const std::string& n : names) {
        struct stat st {};
        // The trailing "/" of a folder name is cut because lstat on "link/" would follow the link
        // and miss it.
        const std::string p = join(folder, n.back() == '/' ? n.substr(0, n.size() - 1) : n);
        if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            error += "'" + p + "' is a symbolic link: a kit packs only files of its own folder\n";
            result = false;
        }
    }
    if (!result) return false;

    if (converter) {
        std::vector<std::string> all;
        listDirectory(folder, "", all, true);
        // Two sources never convert onto one document ("a.obj" and "a.OBJ" both make "a.kvq").
        std::map<std::string, std::string> sourceOf;  // document name -> OBJ name
        // All names are checked before the first conversion, so a clash is reported with no
        // document written.
        for (const std::string& n : all) {
            if (!endsWithNoCase(n, ".obj")) continue;
            const std::string doc = n.substr(0, n.size() - 4) + ext;
            const auto [it, fresh] = sourceOf.emplace(doc, n);
            if (!fresh) {
                error += "'" + join(folder, it->second) + "' and '" + n + "' would both become '" + doc + "'\n";
                return false;
            }
        }
        for (const std::string& n : all) {
            if (!endsWithNoCase(n, ".obj")) continue;
            const std::string stem = join(folder, n.substr(0, n.size() - 4));
            if (!converter(join(folder, n), stem + ext, user)) {
                error += "Conversion of '" + stem + "' failed\n";
                return false;
            }
            ++convertedFiles;
        }
    }

    std::vector<std::string> entries;
    // Listed again because conversion may have added documents.
    listDirectory(folder, "", entries, false);
    std::map<std::string, StemFiles> stems;
    for (const std::string& e : entries) {
        if (!e.empty() && e.back() == '/') {
            if (top) {
                // A failing subfolder does not end the loop, so one run reports the problems of
                // the others too.
                if (!convertSnapKitFolder(join(folder, e), files, error, e == "_environ/" ? ".kve" : ".kvq")) result = false;
            } else {
                logInfo("Ignored subfolder: %s", e.c_str());
                ++ignoredSubFolders;
            }
            continue;
        }
        const int dot = lastDotPosition(e);
        std::string fileExt = dot == -1 ? std::string() : e.substr(static_cast<size_t>(dot));
        toLowerInPlace(fileExt);
        const std::string stem = dot == -1 ? e : e.substr(0, static_cast<size_t>(dot));
        const int kind = fileExt == ext ? 1 : fileExt == ".png" ? 2 : 0;
        StemFiles& s = stems[stem];
        // The first file of a kind wins: with "a.png" listed before "a.PNG", the second is
        // ignored.
        if (kind == 0 || (s.flags & kind)) {
            logInfo("Ignored file: %s", e.c_str());
            ++ignoredFiles;
            // The lookup above may just have created an empty record. Erasing it keeps flags
            // between 1 and 3 in the loop below.
            if (s.flags == 0) stems.erase(stem);
            continue;
        }
        s.flags |= kind;
        (kind == 1 ? s.document : s.picture) = e;
    }

    std::string prefix;
    if (!top) {
        std::string f = folder;
        while (!f.empty() && f.back() == '/') f.pop_back();
        // The last folder name becomes the prefix: "/kits/home/Chairs/" gives "Chairs/".
        const size_t slash = f.rfind('/');
        prefix = (slash == std::string::npos ? f : f.substr(slash + 1)) + "/";
    }
    bool iconFound = false;
    for (auto& [stem, s] : stems) {
        const bool isIcon = top && (s.flags & 2) && isKitIconName(s.picture);
        iconFound = iconFound || isIcon;
        // A document without a picture gets one made under its stem; without an iconMaker this is
        // an error.
        if (s.flags == 1) {
            if (iconMaker) {
                s.picture = stem + ".png";
                if (iconMaker(join(folder, s.document), join(folder, s.picture), user)) {
                    error += "Generated missing icon for '" + stem + "' (warning)\n";
                } else {
                    error += "Generation of missing icon failed for '" + stem + "'\n";
                    result = false;
                }
            } else {
                error += "Missing icon for '" + stem + "'\n";
                result = false;
            }
        }
        if (s.flags & 1) files.push_back(prefix + s.document);
        // Flags 1 and 3 add a picture name beside the document. A picture alone (flags 2) is left
        // out, unless it is the kit's icon in the top folder.
        if (s.flags != 2 || isIcon) {
            files.push_back(prefix + (s.picture.empty() ? stem + ".png" : s.picture));
        } else {
            logInfo("Ignored thumbnail: '%s'", s.picture.c_str());
            ++ignoredFiles;
        }
    }
    // Subfolder calls add to the same counters, so the totals are reported once, here.
    if (top) {
        if (!iconFound) {
            error += "'icon.png' not found\n";
            result = false;
        }
        if (convertedFiles) error += std::to_string(convertedFiles) + " files(s) converted (info)\n";
        if (ignoredFiles) error += std::to_string(ignoredFiles) + " file(s) ignored (warning)\n";
        if (ignoredSubFolders) error += std::to_string(ignoredSubFolders) + " sub-folder(s) ignored (warning)\n";
    }
    return result;
}

bool isSafeKitFolder(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return false;
    bool anyPart = false;
    size_t start = 1;
    // Empty parts are skipped, so "/kits//a/" passes, while "/" and "//" fail for having no named
    // part.
    while (start <= folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        const std::string part = folder.substr(start, end - start);
        if (part == "." || part == "..") return false;
        anyPart = anyPart || !part.empty();
        start = end + 1;
    }
    if (!anyPart) return false;
    struct stat st {};
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    // A path that does not exist yet is accepted, since the folder can still be created.
    return lstat(f.c_str(), &st) != 0 || !S_ISLNK(st.st_mode);
}

SnapKitData::SnapKitData(std::string kitName, std::string package, std::string folder)
    : name(std::move(kitName)), packagePath(std::move(package)), kitFolder(std::move(folder)) {}

// The worker uses this object's members, so it must end before they are destroyed.
SnapKitData::~SnapKitData() {
    reset();
    if (worker.joinable()) worker.join();
}

// Does not wait for the worker; start and the destructor join it.
void SnapKitData::reset() {
    extractor.cancel();
    state = kIdle;
}

bool SnapKitData::start() {
    if (worker.joinable()) worker.join();
    // The package is deleted only after a full extraction, so one still present takes precedence
    // over an existing folder.
    if (exists(packagePath)) {
        state = kExtracting;
        // reset leaves the cancel flag raised, and extraction would stop at once. It is cleared
        // only after the join, so an old worker cannot miss its cancel.
        extractor.clearCancel();
    } else if (exists(kitFolder)) {
        state = kReady;
    } else {
        state = kNothing;
        return false;
    }
    worker = std::thread([this] {
        platform::prepareThreadForCrashes();
        if (state == kExtracting) extractPackage();
        // A successful extractPackage sets kReady, so the same thread goes on to list.
        if (state == kReady) listKitFolder();
    });
    return true;
}

void SnapKitData::extractPackage() {
    if (!isSafeKitFolder(kitFolder)) {
        logError("Refused snap-kit folder '%s'", kitFolder.c_str());
        return;
    }
    struct stat st {};
    // The old folder is removed first, so no file of an earlier kit remains among the new ones.
    if (lstat(kitFolder.c_str(), &st) == 0) deleteWithShell(kitFolder, false);
    createDirectoryTree(kitFolder.c_str());
    if (!extractor.extractZipFromFile(packagePath, kitFolder, false)) {
        deleteWithShell(kitFolder, false);
        return;
    }
    int expected = kExtracting;
    // After a reset the exchange fails and the package stays, so a later start can extract it
    // again.
    if (state.compare_exchange_strong(expected, kReady)) ::unlink(packagePath.c_str());
}

void SnapKitData::listKitFolder() {
    int expected = kReady;
    if (!state.compare_exchange_strong(expected, kListing)) return;
    environments.clear();
    folders.clear();
    std::vector<std::string> names;
    listDirectory(kitFolder, "", names, false);
    // The root's record comes first, which keeps folders[0] valid for documents outside
    // subfolders.
    folders.push_back({});
    for (const std::string& n : names) {
        if (state != kListing) break;
        if (!n.empty() && n.back() == '/') {
            const std::string sub = n.substr(0, n.size() - 1);
            if (sub == "_environ") {
                environmentFolder = "_environ";
                listDirectory(join(kitFolder, sub), ".kve", environments, true);
            } else {
                SnapKitFolderEntry e;
                e.name = sub;
                listDirectory(join(kitFolder, sub), ".kvq", e.documents, true);
                folders.push_back(std::move(e));
            }
        } else if (endsWithNoCase(n, ".kvq")) {
            // Four characters are the extension: "chair.kvq" is stored as "chair".
            folders[0].documents.push_back(n.substr(0, n.size() - 4));
        }
    }
    // Set after the lists are filled, so a thread that sees kListed can read them.
    state = kListed;
}

}  // namespace zip
