/*
 * Lets a test drive the cloud client against a web-service double within one process. The fixture
 * starts the double, installs an in-memory secret store, and builds a service that reports to a
 * recording listener and keeps its files in a temporary folder. Requests made through a library
 * move on when pump runs the service's update, so a test asks for something and then pumps until a
 * condition holds. It then reads the outcome from the listener's trace, the library's files, the
 * secret store and the requests the double recorded.
 */
#pragma once
// Shared pieces of the cloud library tests: a recording listener, a thumbnail double, an
// in-memory secret store, and a fixture that runs the web-service double.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/cloud_config.h"
#include "cloud/cloud_service.h"
#include "cloud/icloud_man.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/sync/task_scheduler.h"
#include "cloud/thumbnail.h"
#include "cloud_double_suite.h"
#include "platform/secret_store.h"
#include "temp_xdg.h"
#include "fake_clock.h"

// A thumbnail's bytes as PngThumbnail takes them.
inline const std::string kTestPng = std::string("\x89PNG\r\n\x1a\n", 8) + "thumbnail-bytes";

// n bytes of a pattern that differs with the seed.
inline std::string patternBytes(size_t n, char seed) {
    std::string s(n, '\0');
    // The sum is cut to one byte, so values wrap: seed 'a' (97) gives 97, 128, 159 and so on. As
    // 31 is odd, the pattern repeats only after 256 bytes.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 31);
    return s;
}

// n bytes (n >= 12) framed as a .kvq document, as a download's kind check looks for one: the
// "KVQ1" chunk over all of them and a version word, then patternBytes.
inline std::string kvqBytes(size_t n, char seed) {
    std::string s = patternBytes(n, seed);
    // The chunk size leaves out the four tag bytes, so n = 12 gives 8. A smaller n would make the
    // copies below write past the string.
    const uint32_t size = static_cast<uint32_t>(n - 4), version = 0x07000000u;
    std::memcpy(s.data(), "KVQ1", 4);
    std::memcpy(s.data() + 4, &size, 4);
    std::memcpy(s.data() + 8, &version, 4);
    return s;
}

// Accepts PNG bytes and PNG files only.
class PngThumbnail : public Thumbnail {
public:
    bool loadFromMemory(const void* bytes, size_t size) override {
        // The size is tested first, because the string is built from eight bytes whatever the
        // buffer holds. An empty or short file is therefore refused without being read past its
        // end.
        return size >= 8 && std::string(static_cast<const char*>(bytes), 8) == "\x89PNG\r\n\x1a\n";
    }
    bool loadFromFile(const std::string& file) override {
        std::string b = readFileOrEmpty(file);
        return loadFromMemory(b.data(), b.size());
    }
};

// The mutex covers the trace and the codes in the callbacks and in the two readers, so a test can
// read while callbacks arrive. The map of kinds is read without it, so a test should set it before
// work starts.
struct RecordingCloudListener : ICloudMan {
    std::mutex m;
    std::vector<std::string> trace;  // "state:Old>New:code", "files:kind:code", "event"
    std::vector<int32_t> codes;
    std::map<std::string, bool> kinds{{"kvq", true}, {"stl", true}};
    Thumbnail* createThumbnail() override { return new PngThumbnail; }
    bool handlesFileKind(const CloudEntry&, const std::string& ext) override {
        // An extension missing from the map is refused just like one set to false, and find adds
        // no entry.
        auto it = kinds.find(ext);
        return it != kinds.end() && it->second;
    }
    void onStateChanged(CloudLibrary& l, CloudLibraryState previous) override {
        std::lock_guard<std::mutex> lock(m);
        trace.push_back(std::string("state:") + cloudStateName(previous) + ">" + cloudStateName(l.state()) + ":" +
                        std::to_string(l.errorCode));
    }
    void onFilesChanged(CloudTaskResult& r) override {
        std::lock_guard<std::mutex> lock(m);
        trace.push_back("files:" + std::to_string(r.kind) + ":" + std::to_string(r.code));
        codes.push_back(r.code);
    }
    void onFileEvent(const TaskProgress&) override {
        std::lock_guard<std::mutex> lock(m);
        trace.push_back("event");
    }
    // Gives a copy in order of arrival, filtered by prefix. It is empty before the first state
    // change, so back() needs one recorded first.
    std::vector<std::string> states() {
        std::lock_guard<std::mutex> lock(m);
        std::vector<std::string> out;
        for (const auto& t : trace)
            if (t.rfind("state:", 0) == 0) out.push_back(t);
        return out;
    }
    std::vector<std::string> files() {
        std::lock_guard<std::mutex> lock(m);
        std::vector<std::string> out;
        for (const auto& t : trace)
            if (t.rfind("files:", 0) == 0) out.push_back(t);
        return out;
    }
};

class MemorySecretStore : public platform::SecretStore {
public:
    bool available() override { return true; }
    bool store(const std::string& a, const std::string& s) override {
        std::lock_guard<std::mutex> lock(m);
        secrets[a] = s;
        return true;
    }
    std::optional<std::string> lookup(const std::string& a) override {
        std::lock_guard<std::mutex> lock(m);
        auto it = secrets.find(a);
        if (it == secrets.end()) return std::nullopt;
        return it->second;
    }
    bool remove(const std::string& a) override {
        std::lock_guard<std::mutex> lock(m);
        return secrets.erase(a) != 0;
    }
    std::mutex m;
    std::map<std::string, std::string> secrets;
};

class CloudSyncTest : public CloudDoubleSuite {
protected:
    void SetUp() override {
        CloudDoubleSuite::SetUp();
        // A fatal failure in the base set-up returns from that function alone; without this test
        // the fixture would go on with no working double.
        if (HasFatalFailure()) return;
        platform::setSecretStore(&secrets);
        service = std::make_unique<CloudService>(path(dir.path()), &listener);
        service->loadIdentity();
    }
    void TearDown() override {
        // The service goes first, while the clock, listener and secret store it was set up with
        // still exist.
        service.reset();
        // The service's threads read the clock until it is gone.
        fakeClock.reset();
        platform::setSecretStore(nullptr);
        CloudDoubleSuite::TearDown();
    }
    // A fake clock that outlives the service.
    FakeClock& useFakeClock() {
        fakeClock = std::make_unique<FakeClock>();
        return *fakeClock;
    }
    std::unique_ptr<FakeClock> fakeClock;
    // Runs the main loop's cloud pass until done() holds (real replies: bounded real time).
    bool pump(const std::function<bool()>& done, int ms = 8000) {
        // The limit is real time. After it has passed, one more update and check follow, so a
        // reply that came during the last sleep still counts.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            service->update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        service->update();
        return done();
    }
    // Returns as soon as the sign-in is requested, before any reply. The result is null when no
    // library can be made for the address.
    std::shared_ptr<CloudLibrary> signIn(const std::string& email = "me@example.com", const std::string& pw = "pw") {
        auto lib = makeCloudLibrary(*service, email, false);
        if (!lib) return nullptr;
        lib->setPassword(pw);
        lib->requestLogin();
        return lib;
    }
    bool reaches(CloudLibrary& l, CloudLibraryState s, int ms = 8000) {
        // The state alone is not enough: with a change still pending, the library may be about to
        // leave the state it shows.
        return pump([&] { return l.hasState() && l.state() == s && !l.machine().hasPending; }, ms);
    }
    std::shared_ptr<CloudLibrary> syncedLibrary() {
        auto lib = signIn();
        // A missed sync marks the test as failed but does not stop it, and the library is returned
        // all the same.
        EXPECT_TRUE(reaches(*lib, CloudLibraryState::Synced));
        return lib;
    }
    CloudEntryPtr libraryFolder(CloudLibrary& l) { return l.index.findById(CloudIds::Library); }
    std::string file(const CloudLibrary& l, const char* name) { return readFileOrEmpty((l.libraryFolder / name).toString()); }
    int countRequests(const std::string& method) {
        std::string rec = double_->requests();
        int n = 0;
        // Matches the text of the double's record, including the space after the colon.
        const std::string needle = "\"method\": \"" + method + "\"";
        for (size_t p = rec.find(needle); p != std::string::npos; p = rec.find(needle, p + 1)) ++n;
        return n;
    }

    // Members are destroyed in reverse order, so the service, declared last, goes before the
    // folder, listener, secrets and clock above it.
    TempDir dir;
    RecordingCloudListener listener;
    MemorySecretStore secrets;
    std::unique_ptr<CloudService> service;
};
