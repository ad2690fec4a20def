#pragma once
// How the cloud side reaches the application.
#include <string>

class CloudEntry;
class CloudLibrary;
class Thumbnail;
struct CloudTaskResult;
struct TaskProgress;

enum class CloudLibraryState : int;

class ICloudMan {
public:
    virtual ~ICloudMan() = default;
    // A new thumbnail object; the caller owns it.
    virtual Thumbnail* createThumbnail() = 0;
    // Whether the application can use the entry (extension without the dot).
    virtual bool handlesFileKind(const CloudEntry& entry, const std::string& extension) = 0;
    virtual void onStateChanged(CloudLibrary& library, CloudLibraryState previous) = 0;
    virtual void onFilesChanged(CloudTaskResult& result) = 0;
    virtual void onFileEvent(const TaskProgress& progress) = 0;
};
