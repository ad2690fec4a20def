#pragma once
// The application's cloud listener: follows the signed-in library's states onto the pages of
// the library side panel, carries the sign-in and cancel actions, starts the font downloads,
// forwards download progress and finished downloads, and makes the entries' thumbnails.
#include <functional>
#include <memory>
#include <string>

#include "cloud/icloud_man.h"

class CloudExplorer;
class CloudLibraryPanel;
class CloudLoginPanel;
class CloudMainWindow;
class CloudProgressPanel;
class CloudService;
class DownloadFontsCloudTaskGroup;

class KVQCloudMan : public ICloudMan {
public:
    KVQCloudMan() = default;
    ~KVQCloudMan() override;

    // The service the listener serves (set by main right after making it).
    void setService(CloudService* s) { service = s; }
    void attach(CloudMainWindow* window, CloudExplorer* explorer);
    void signIn();
    void onProgressCancel();
    std::string errorMessageKey() const;

    Thumbnail* createThumbnail() override;
    bool handlesFileKind(const CloudEntry& entry, const std::string& extension) override;
    void onStateChanged(CloudLibrary& library, CloudLibraryState previous) override;
    void onFilesChanged(CloudTaskResult& result) override;
    void onFileEvent(const TaskProgress& progress) override;

    // The "%1" of "msgServerError"; without it the library's last reply status (`lastStatusCode`).
    std::function<int32_t(const CloudLibrary&)> statusCodeOf;

    CloudMainWindow* window = nullptr;
    CloudExplorer* explorer = nullptr;
    CloudLoginPanel* loginPanel = nullptr;
    CloudProgressPanel* progressPanel = nullptr;
    CloudLibraryPanel* libraryPanel = nullptr;
    CloudLibraryPanel* dialogLibraryPanel = nullptr;
    std::shared_ptr<CloudLibrary> library;
    CloudLibrary* autoSignInLibrary = nullptr;
    std::shared_ptr<DownloadFontsCloudTaskGroup> fontDownloads;
    CloudService* service = nullptr;

private:
    void showPage(int page);
    bool libraryPageShown() const;
};
