#pragma once
// A file-dialog back end for tests: answers from a queue (cancel when empty) and records each
// request (filters, names, title, start folder, owner).
#include <deque>
#include <vector>

#include "ovu/widgets/file_dialog.h"

namespace ovu {

class ScriptedFileChooser : public FileDialogBackend {
public:
    void answer(std::vector<std::string> paths) {
        FileDialogOutcome o;
        o.status = FileDialogOutcome::Chosen;
        o.paths = std::move(paths);
        answers.push_back(std::move(o));
    }
    void cancel() { answers.push_back(FileDialogOutcome{FileDialogOutcome::Cancelled, {}, {}}); }
    FileDialogOutcome show(const FileDialogRequest& request) override {
        requests.push_back(request);
        if (answers.empty()) return FileDialogOutcome{FileDialogOutcome::Cancelled, {}, {}};
        FileDialogOutcome o = std::move(answers.front());
        answers.pop_front();
        return o;
    }
    std::deque<FileDialogOutcome> answers;
    std::vector<FileDialogRequest> requests;
};

}  // namespace ovu
