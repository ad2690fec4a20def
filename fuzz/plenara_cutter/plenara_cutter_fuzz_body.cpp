// Documents the reader accepted go through the edit operations and the cutter writer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "import2d/plenara/cutter.h"
#include "import2d/plenara/document.h"
#include "platform/log.h"

int kvqFuzzPlenaraCutter(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    PlenaraDocument doc;
    if (!doc.loadFromBytes(std::vector<uint8_t>(data, data + size)) || !doc.isLoaded) return 0;
    ShapeOperation op;
    op.reset(true);
    doc.selectAll(op, true);
    doc.saveSelection(op);
    // A copy of the flags, because the pick and the band select below work on the same op;
    // restoreSelection hands it back before shapes are duplicated.
    const std::vector<int32_t> saved = op.flags;
    const std::vector<ShapeProperties> props = doc.selectedProperties(op);
    doc.restoreProperties(op, props);
    doc.pick(op, {1, 1}, {1, 1});
    ShapeBounds band;
    band.setBox({-100, -100}, {100, 100});
    doc.bandSelect(op, band);
    doc.restoreSelection(op, saved);
    doc.duplicateSelected(op, 3, 3);
    doc.groupSelected(op);
    doc.ungroupSelected(op);
    doc.transform(op, Matrix2D::scaling(2, 2));
    doc.updateBounds(op);
    doc.exportCutterCommands(op, {0, 0});
    // The export above goes through the document; this writes the operation's path again directly,
    // with the binary form switched on.
    CutterCommandWriter binary;
    binary.setBinary(true);
    binary.write(op.pathA, {0, 0}, 1.f, op.bounds.box, false);
    // Deletion comes last, so the earlier steps still have shapes to work on, and eraseDeleted
    // follows the marking.
    doc.deleteSelected(op);
    doc.eraseDeleted(0);
    return doc.countLiveShapes() < 0 ? 1 : 0;
}
