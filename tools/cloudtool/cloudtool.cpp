// Drives a cloud library from a terminal: sign in, sync, list, search, upload and download.
// The password is read from standard input, never from the command line.
//   cloudtool --config FILE --data DIR <signin EMAIL | sync | ls [FOLDER] | search TEXT |
//                                       put FILE [FOLDER] | get ID | signout>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/message_box.h"
#include "app/core/file_system.h"
#include "app/core/one_line_text.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_service.h"
#include "cloud/icloud_man.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/sync/cloud_task.h"
#include "cloud/sync/task_scheduler.h"
#include "cloud/thumbnail.h"
#include "formats/document/kvq_png.h"
#include "kvq_build_paths.h"
#include "ovu/file_problem.h"
#include "ovu/translations.h"
#include "platform/fd_io.h"

namespace {

// The thumbnail every put uploads: a small white square.
std::string whiteThumbnail() {
    // 16 x 16 pixels of four bytes each, 1024 bytes in all. With every byte 0xff each pixel is
    // white and fully opaque.
    const int side = 16;
    const std::vector<uint8_t> white(side * side * 4, 0xff);
    return kvq::encodePng(side, side, 4, white.data());
}

// Accepts any picture without decoding it. Returning true lets the loading count as done, although
// a terminal has nothing to draw.
class NoImage : public Thumbnail {
public:
    bool loadFromMemory(const void*, size_t) override { return true; }
    bool loadFromFile(const std::string&) override { return true; }
};

// Prints what the service reports and keeps the outcome of transfers. main has no other word of a
// download's end: get waits on results and then reads lastCode.
class TerminalListener : public ICloudMan {
public:
    Thumbnail* createThumbnail() override { return new NoImage; }
    bool handlesFileKind(const CloudEntry&, const std::string&) override { return true; }
    void onStateChanged(CloudLibrary& l, CloudLibraryState) override {
        std::printf("state: %s (%d)\n", cloudStateName(l.state()), l.errorCode);
    }
    void onFilesChanged(CloudTaskResult& r) override {
        // Counts ended transfers of every kind, failed ones included, and is never set back.
        // lastCode holds only the latest outcome, with 0 for success.
        ++results;
        lastCode = r.code;
        std::printf("transfer of kind %d ended with %d\n", r.kind, r.code);
    }
    void onFileEvent(const TaskProgress&) override {}
    int results = 0;
    int lastCode = 0;
};

bool idle(CloudLibrary& l) {
    // A state with a change still pending is not final, so it does not count as rest. Failed and
    // disconnected do count, which lets a wait end early on failure; callers must then look at
    // which state was reached.
    if (l.machine().hasPending) return false;
    CloudLibraryState s = l.state();
    return s == CloudLibraryState::Synced || s == CloudLibraryState::SyncFailed || s == CloudLibraryState::Disconnected;
}

// Drives the service from this thread: update, test, then sleep 10 ms, until done holds or the
// time is up. False means time ran out, not that the work failed. The steady clock keeps the limit
// right when the computer's time is changed.
bool runUntil(CloudService& service, const std::function<bool()>& done, int seconds = 120) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        service.update();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string readPassword() {
    // The prompt goes to standard error, so standard output carries only results and can be piped.
    // At the end of input the password is empty.
    std::fprintf(stderr, "Password: ");
    std::string pw;
    std::getline(std::cin, pw);
    return pw;
}

int usage() {
    std::fprintf(stderr,
                 "usage: cloudtool --config FILE --data DIR <signin EMAIL | sync | ls [FOLDER] | search TEXT | "
                 "put FILE [FOLDER] | get ID | signout>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    platform::useConsoleMessageBoxes("cloudtool");
    std::string configFile, dataDir;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        // Options may stand anywhere among the words: "ls --data d 9" gives the arguments "ls" and
        // "9". An option without a value after it is kept as a plain argument.
        if (!std::strcmp(argv[i], "--config") && i + 1 < argc)
            configFile = argv[++i];
        else if (!std::strcmp(argv[i], "--data") && i + 1 < argc)
            dataDir = argv[++i];
        else
            args.emplace_back(argv[i]);
    }
    if (configFile.empty() || dataDir.empty() || args.empty()) return usage();
    // A relative directory is tied to the current one: "lib" started in /home/x becomes
    // /home/x/lib. Reading the first character is fine because an empty name was refused above.
    if (dataDir[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return 1;
        dataDir = std::string(cwd) + "/" + dataDir;
    }
    CloudConfig config;
    if (!parseCloudConfig(readTextFile(configFile.c_str()), config)) {
        std::fprintf(stderr, "cannot read %s\n", configFile.c_str());
        return 1;
    }
    // Set before the service is constructed. The listener also comes first, because the service
    // keeps a pointer to it and has to be destroyed before it.
    setCloudConfig(config);
    TerminalListener listener;
    CloudService service(path(dataDir), &listener);
    service.loadIdentity();

    const std::string& cmd = args[0];
    std::shared_ptr<CloudLibrary> lib;
    if (cmd == "signin") {
        if (args.size() < 2) return usage();
        // An account already known here keeps its library; a new one is made only when none is
        // found, and a null result means the e-mail was refused.
        lib = service.findLibrary(args[1]);
        if (!lib) lib = makeCloudLibrary(service, args[1], true);
        if (!lib) {
            std::fprintf(stderr, "that e-mail cannot be used\n");
            return 1;
        }
        lib->setPassword(readPassword());
    } else {
        lib = service.currentLibrary();
        // Tells a kept account that was refused apart from having no account at all, since both
        // leave lib null.
        if (!lib && !service.refusedAccounts().empty()) {
            std::fprintf(stderr, "the account kept on this computer (%s) cannot be used: that e-mail cannot be used; "
                                 "it is signed out: sign in with another (cloudtool signin EMAIL)\n",
                         service.refusedAccounts().front().c_str());
            return 1;
        }
        if (!lib) {
            std::fprintf(stderr, "nobody is signed in; use signin first\n");
            return 1;
        }
        // signin always asks for the password, the other commands only when none is held.
        if (lib->password.empty()) lib->setPassword(readPassword());
    }
    if (lib->inUseElsewhere) {
        std::fprintf(stderr, "the cloud library of %s is in use by another program: try again when it has ended\n",
                     lib->email.c_str());
        return 1;
    }
    if (cmd == "signout") {
        // Handled before requestLogin, so signing out needs no login. The wait also covers a
        // pending change, as the state alone could read Disconnected too soon.
        lib->signOut(false);
        runUntil(service, [&] { return lib->state() == CloudLibraryState::Disconnected && !lib->machine().hasPending; });
        return 0;
    }
    lib->requestLogin();
    // hasState comes first because idle reads the state. Rest includes a failed sync and a lost
    // connection, which the checks below sort out.
    if (!runUntil(service, [&] { return lib->hasState() && idle(*lib); })) {
        std::fprintf(stderr, "the library did not settle\n");
        return 1;
    }
    // Checked before the general login test, which would end the program without telling the user
    // what to do.
    if (lib->errorCode == CloudPasswordNotKept) {
        std::fprintf(stderr, "no password of %s is saved on this computer: sign in again (cloudtool signin %s)\n",
                     lib->email.c_str(), lib->email.c_str());
        return 1;
    }
    if (!lib->isLoggedIn()) return 1;
    // Whatever the command, work that ends with the library's sync failed has not succeeded:
    // a listing would be of an index the service did not confirm. A put tries its file first,
    // so a refusal by this computer's disk is told as such.
    auto syncFailed = [&] {
        if (lib->state() != CloudLibraryState::SyncFailed) return false;
        std::fprintf(stderr, "the sync failed (%d)\n", lib->errorCode);
        return true;
    };
    if (cmd != "put" && syncFailed()) return 1;

    // Gives the folder named by argument i, or the Library folder when there is none. An unknown
    // id or the id of a file gives null, and the command ends with 1.
    auto folderArg = [&](size_t i) {
        CloudEntryPtr f = args.size() > i ? lib->index.findById(args[i]) : lib->index.findById(CloudIds::Library);
        return f && f->isFolder() ? f : nullptr;
    };
    if (cmd == "ls") {
        CloudEntryPtr folder = folderArg(1);
        if (!folder) return 1;
        for (const auto& e : lib->index.children(*folder, true))
            std::printf("%s\t%s%s\n", e->id.c_str(), e->displayName.c_str(), e->isFolder() ? "/" : "");
    } else if (cmd == "search") {
        if (args.size() < 2) return usage();
        for (const auto& e : lib->index.search(*lib->index.root(), args[1].c_str()))
            std::printf("%s\t%s\n", e->id.c_str(), e->displayName.c_str());
    } else if (cmd == "put") {
        if (args.size() < 2) return usage();
        // Every refusal names the file and says why, in the program's words.
        const ovu::Translations texts(KVQ_RESOURCE_DIR "/langfile.txt", "en");
        std::vector<uint8_t> bytes;
        const int unopenable = platform::unreadableFileError(args[1]);
        // A file that cannot be opened brings its own error code; errno is used only when opening
        // worked and reading then failed.
        if (unopenable != 0 || !readWholeFile(args[1], bytes)) {
            std::fprintf(stderr, "%s\n", unreadableFileText(texts, args[1], unopenable != 0 ? unopenable : errno).c_str());
            return 1;
        }
        CloudEntryPtr folder = folderArg(2);
        if (!folder) return 1;
        // Only the last part of the path becomes the design's name: /tmp/a/Box.kvq is added as
        // Box.kvq.
        const std::string name = path(args[1]).fileName();
        CloudEntryPtr entry;
        const std::string thumb = whiteThumbnail();
        if (!lib->addFile(folder, name, bytes.data(), static_cast<int32_t>(bytes.size()), path(),
                          thumb.data(), static_cast<int32_t>(thumb.size()), path(), &entry, true)) {
            std::fprintf(stderr, "%s\n",
                         texts.format1(cloudAddRefusalKey(lib->addRefusal, lib->localWriteCode), oneLineText(name)).c_str());
            return 1;
        }
        std::printf("added %s\n", entry->id.c_str());
        // Until both uploads went through (failed ones are retried after a minute) and the sync settled.
        runUntil(service, [&] { return lib->localOnlyCount == 0 && idle(*lib); }, 600);
        // Judged by what is left to upload, not by how the wait ended. With nothing left, the sync
        // itself can still have failed.
        if (lib->localOnlyCount != 0) return 1;
        return syncFailed() ? 1 : 0;
    } else if (cmd == "get") {
        if (args.size() < 2) return usage();
        CloudEntryPtr e = lib->index.findById(args[1]);
        if (!e) return 1;
        path p = lib->localFileForEntry(e, true);
        // An empty path means the file is not here yet and its download has to be awaited;
        // otherwise the path is printed at once.
        if (p.empty()) {
            runUntil(service, [&] { return listener.results > 0; });
            if (listener.results == 0) {
                std::fprintf(stderr, "the download of %s did not end\n", e->id.c_str());
                return 1;
            }
            // Comes before the general failure test, which would show this code only as a number.
            if (listener.lastCode == TaskDamagedDownload) {
                std::fprintf(stderr, "the download of %s is not the design it names (cut short, damaged or another kind of file): nothing was kept\n",
                             e->id.c_str());
                return 1;
            }
            if (listener.lastCode != 0) {
                std::fprintf(stderr, "the download of %s failed (%d)\n", e->id.c_str(), listener.lastCode);
                return 1;
            }
            // Looked up again, because p was empty before the download put the file in place.
            p = lib->entryPath(*e, false);
        }
        std::printf("%s\n", p.toString().c_str());
    } else if (cmd == "sync" && lib->localOnlyCount != 0) {
        // A design only on this computer is not synced: its uploads go now, and the sync succeeds
        // only when every one went through.
        lib->retryUploads();
        auto uploading = [&] {
            for (const auto& e : lib->index.entriesById())
                if (e->hasFlag(CloudEntryFlags::FileUploadQueued) || e->hasFlag(CloudEntryFlags::ThumbnailUploadQueued))
                    return true;
            return false;
        };
        // Ends at rest when everything is uploaded or when nothing is queued any more. With three
        // designs, two uploaded and one no longer queued, the count is 1 and uploading is false,
        // so the wait stops without using up its 600 seconds.
        runUntil(service, [&] { return idle(*lib) && (lib->localOnlyCount == 0 || !uploading()); }, 600);
        if (lib->localOnlyCount != 0) {
            // The endings follow the count: "1 design is not uploaded yet: it is only on this
            // computer", but "2 designs are not uploaded yet: they are only on this computer".
            std::fprintf(stderr, "%d design%s not uploaded yet: %s only on this computer\n", lib->localOnlyCount,
                         lib->localOnlyCount == 1 ? " is" : "s are", lib->localOnlyCount == 1 ? "it is" : "they are");
            return 1;
        }
        if (syncFailed()) return 1;
    } else if (cmd != "sync" && cmd != "signin") {
        // Reached by unknown commands, and only after the login. signin, and sync with nothing
        // left to upload, pass by to the 0 below, as the wait after requestLogin has already done
        // their work.
        return usage();
    }
    return 0;
}
