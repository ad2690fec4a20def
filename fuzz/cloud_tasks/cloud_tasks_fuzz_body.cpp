// Arbitrary replies through the sync states' reply handling and the transfer tasks, and
// arbitrary bytes through the notification socket's message splitter.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/core/file_system.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_request.h"
#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/sync/cloud_tasks.h"
#include "cloud/thumbnail.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

// Back-offs pass at once.
struct InstantClock : platform::Clock {
    // Time moves only through sleepMs(): a sleep of 500 at 1000 returns at once and now() gives
    // 1500.
    uint64_t t = 1000;
    uint64_t now() override { return t; }
    void sleepMs(uint32_t ms) override { t += ms; }
    int64_t wallSeconds() override { return 1700000000; }
    int wallMillis() override { return 0; }
};

struct AnyThumb : Thumbnail {
    bool loadFromMemory(const void*, size_t size) override { return size % 2 == 0; }
    bool loadFromFile(const std::string&) override { return false; }
};

// The service, library and scratch folder shared by all inputs. The transport lambda and the
// installed clock both point into this object, so it must not be copied or moved.
struct Env {
    std::string folder;
    std::unique_ptr<CloudService> service;
    std::shared_ptr<CloudLibrary> library;
    // What the transport answers with. It is read at each request, so setting it changes all later
    // replies.
    std::string body;
    InstantClock clock;
    Env() {
        setLogToConsole(false);
        platform::setClock(&clock);
        // A writable array, because mkdtemp() fills in the X's in place.
        char tmpl[] = "/tmp/kvq-fuzz-cloud-XXXXXX";
        folder = mkdtemp(tmpl);
        CloudConfig c;
        // The .invalid domain is reserved and never resolves, so a request that got past the
        // transport below would reach no host.
        c.apiUrl = "https://fuzz.invalid/api";
        c.storeUrl = "https://fuzz.invalid";
        c.clientId = "FUZZ001";
        c.secretTexts = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel0", "india", "juliet"};
        setCloudConfig(c);
        service = std::make_unique<CloudService>(path(folder), nullptr);
        // Answers every request with status 200 and the current body, whatever the arguments, so
        // no network is used.
        service->setTransport([this](const std::string&, const std::string&) {
            platform::HttpResponse r;
            r.status = 200;
            r.body = body;
            return r;
        });
        library = makeCloudLibrary(*service, "fuzz@example.com", false);
        library->index.addFixedFolders();
    }
    // The clock is uninstalled first because it is a member about to be destroyed. The library
    // goes before the service it was made from, and the folder last.
    ~Env() {
        platform::setClock(nullptr);
        library.reset();
        service.reset();
        deleteWithShell(folder, false);
    }
};

// Built on the first call and kept until the process exits. The library is therefore the same one
// for each input, and what one input changes in it can be seen by the next.
Env& env() {
    static Env e;
    return e;
}

}  // namespace

int kvqFuzzCloudTasks(const uint8_t* data, size_t size) {
    Env& e = env();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CloudLibrary& lib = *e.library;

    // Sync states.
    for (CloudLibraryState s : {CloudLibraryState::Login, CloudLibraryState::FirstSyncing, CloudLibraryState::Syncing,
                                CloudLibraryState::FlushingUserData, CloudLibraryState::DeactivatingDevice}) {
        // A fresh slot for each state, so each one gets the same text newly parsed, as if it had
        // just arrived.
        CloudReplySlot slot;
        slot.response.status = 200;
        slot.response.body = text;
        slot.parsed = parseCloudJson(text, *slot.reply.document);
        CloudLibraryState next;
        lib.handleReply(s, slot, next);
        // Stops the socket and empties the incoming diff, so neither carries over into the next
        // state or the tasks below.
        lib.socket().stop();
        lib.incomingDiff.clear();
    }

    // Tasks: their replies come from the transport.
    e.body = text;
    // Must be found, as both entries below are placed in it by dereferencing this pointer.
    CloudEntryPtr folder = lib.index.findById(CloudIds::Library);
    // The two entries have ids of different form, 32 digits here and "12" for the design, and the
    // info task is run on both.
    CloudEntryPtr user = createCloudEntry(std::string(32, '7'), false);
    user->setLocation(*folder, "u.kvq");
    user->setProperty("file_hash", "abc");
    CloudEntryPtr design = createCloudEntry("12", false);
    design->setLocation(*folder, "d.kvq");
    DownloadDesignInfoCloudTask(&lib, user, true).run();
    DownloadDesignInfoCloudTask(&lib, user, false, true).run();
    DownloadDesignInfoCloudTask(&lib, design, false).run();
    DownloadThumbnailsTask batch(&lib);
    batch.addEntry(design);
    batch.run();
    // Declared before the task that gets a pointer into it, so it outlives the task. The content
    // is fixed; only the replies come from the input.
    std::string bytes(25000, 'x');
    UploadUserFileChunksCloudTask chunks(&lib, user, bytes.data(), static_cast<int32_t>(bytes.size()));
    chunks.run();

    // The socket's splitter.
    CloudSocket socket(nullptr);
    // A separate socket from the library's, given the raw input in a single call.
    socket.feed(text.data(), text.size());
    return 0;
}
