// SVG files shipped by Debian packages (icon themes, documentation figures), read by our reader
// and compared with librsvg's render of the same file (the library behind rsvg-convert, called in
// the process: a hundred program starts would cost most of the test's time).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "import2d/artwork_import.h"
#include "import2d/svg/svg_reader.h"
#include "log_capture.h"
#include "outlines/outline_polygon.h"
#include "svg_coverage.h"
#include "temp_xdg.h"

namespace {

// Compares two pictures of each listed file, one painted by librsvg and one rasterised from our
// reader's outlines, by how far their painted areas overlap. Each Folder pairs a directory with
// file names, and the test joins them into paths. A file drops out step by step: not installed,
// refused by our reader, not made of filled shapes only, without a usable size, or without a
// score. What remains must reach the required overlap. The counters gathered on the way feed a
// printed summary and two minimum totals at the end, which keep the test from passing on a machine
// where little was compared.
struct Folder {
    const char* path;
    std::vector<const char*> names;
};

// Installed by scripts/install-deps.sh (adwaita-icon-theme, cura-engine) or by packages it pulls
// in; a figure with a viewBox away from the origin in centimetres, figures in millimetres with
// scaled viewBoxes, icons in pixels and layouts without a viewBox.
const std::vector<Folder> kFiles = {
    {"/usr/share/icons/Adwaita/scalable/categories",
     {"applications-engineering-symbolic.svg", "applications-games-symbolic.svg", "applications-graphics-symbolic.svg",
      "applications-multimedia-symbolic.svg", "applications-science-symbolic.svg", "applications-system-symbolic.svg",
      "applications-utilities-symbolic.svg", "emoji-activities-symbolic.svg", "emoji-body-symbolic.svg",
      "emoji-flags-symbolic.svg", "emoji-food-symbolic.svg", "emoji-nature-symbolic.svg",
      "emoji-objects-symbolic.svg", "emoji-people-symbolic.svg", "emoji-recent-symbolic.svg",
      "emoji-symbols-symbolic.svg", "emoji-travel-symbolic.svg", "preferences-other-symbolic.svg",
      "preferences-system-symbolic.svg", "system-help-symbolic.svg"}},
    {"/usr/share/icons/Adwaita/scalable/emblems",
     {"emblem-default-symbolic.svg", "emblem-documents-symbolic.svg", "emblem-favorite-symbolic.svg",
      "emblem-important-symbolic.svg", "emblem-music-symbolic.svg", "emblem-ok-symbolic.svg",
      "emblem-photos-symbolic.svg", "emblem-shared-symbolic.svg", "emblem-synchronizing-symbolic.svg",
      "emblem-system-symbolic.svg", "emblem-videos-symbolic.svg"}},
    {"/usr/share/icons/Adwaita/scalable/mimetypes",
     {"application-certificate-symbolic.svg", "application-rss+xml-symbolic.svg", "application-x-addon-symbolic.svg",
      "application-x-appliance-symbolic.svg", "application-x-executable-symbolic.svg", "application-x-firmware-symbolic.svg",
      "audio-x-generic-symbolic.svg", "font-x-generic-symbolic.svg", "image-x-generic-symbolic.svg",
      "inode-directory-symbolic.svg", "package-x-generic-symbolic.svg", "text-x-generic-symbolic.svg",
      "video-x-generic-symbolic.svg", "x-office-address-book-symbolic.svg", "x-office-calendar-symbolic.svg",
      "x-office-document-symbolic.svg", "x-office-drawing-symbolic.svg", "x-office-presentation-symbolic.svg",
      "x-office-spreadsheet-symbolic.svg"}},
    {"/usr/share/icons/Adwaita/scalable/places",
     {"folder-documents-symbolic.svg", "folder-download-symbolic.svg", "folder-music-symbolic.svg",
      "folder-pictures-symbolic.svg", "folder-publicshare-symbolic.svg", "folder-remote-symbolic.svg",
      "folder-saved-search-symbolic.svg", "folder-symbolic.svg", "folder-templates-symbolic.svg",
      "folder-videos-symbolic.svg", "network-server-symbolic.svg", "network-workgroup-symbolic.svg",
      "start-here-symbolic.svg", "user-bookmarks-symbolic.svg", "user-desktop-symbolic.svg",
      "user-home-symbolic.svg", "user-trash-symbolic.svg"}},
    {"/usr/share/icons/Adwaita/scalable/ui",
     {"checkbox-checked-symbolic.svg", "checkbox-mixed-symbolic.svg", "checkbox-symbolic.svg",
      "focus-legacy-systray-symbolic.svg", "focus-top-bar-symbolic.svg", "focus-windows-symbolic.svg",
      "list-drag-handle-symbolic.svg", "pan-down-symbolic.svg", "pan-end-symbolic-rtl.svg",
      "pan-end-symbolic.svg", "pan-start-symbolic-rtl.svg", "pan-start-symbolic.svg",
      "pan-up-symbolic.svg", "radio-checked-symbolic.svg", "radio-mixed-symbolic.svg",
      "radio-symbolic.svg", "selection-end-symbolic-rtl.svg", "selection-end-symbolic.svg",
      "selection-start-symbolic-rtl.svg", "selection-start-symbolic.svg", "window-close-symbolic.svg",
      "window-maximize-symbolic.svg", "window-minimize-symbolic.svg", "window-new-symbolic.svg",
      "window-restore-symbolic.svg"}},
    {"/usr/share/icons/Adwaita/scalable/devices",
     {"ac-adapter-symbolic.svg", "audio-card-symbolic.svg", "audio-headphones-symbolic.svg",
      "audio-headset-symbolic.svg", "audio-input-microphone-symbolic.svg", "audio-speakers-rtl-symbolic.svg",
      "audio-speakers-symbolic-rtl.svg", "audio-speakers-symbolic.svg", "auth-face-symbolic.svg",
      "auth-fingerprint-symbolic.svg", "auth-sim-symbolic.svg", "auth-smartcard-symbolic.svg",
      "battery-symbolic.svg", "bluetooth-symbolic.svg", "camera-photo-symbolic.svg",
      "camera-video-symbolic.svg", "camera-web-symbolic.svg", "colorimeter-colorhug-symbolic.svg",
      "computer-apple-ipad-symbolic.svg", "computer-symbolic.svg", "display-projector-symbolic.svg",
      "drive-harddisk-ieee1394-symbolic.svg", "drive-harddisk-solidstate-symbolic.svg", "drive-harddisk-symbolic.svg",
      "drive-harddisk-system-symbolic.svg", "drive-harddisk-usb-symbolic.svg", "drive-multidisk-symbolic.svg",
      "drive-optical-symbolic.svg", "drive-removable-media-symbolic.svg", "input-dialpad-symbolic.svg",
      "input-gaming-symbolic.svg", "input-keyboard-symbolic.svg", "input-mouse-symbolic.svg",
      "input-tablet-symbolic.svg", "input-touchpad-symbolic.svg", "media-flash-symbolic.svg",
      "media-floppy-symbolic.svg", "media-optical-bd-symbolic.svg", "media-optical-cd-audio-symbolic.svg",
      "media-optical-cd-symbolic.svg"}},
    {"/usr/share/doc/cura-engine/assets",
     {"box_model.svg", "connected_infill.svg", "gap_filled_compensated.svg",
      "gap_filled_joined.svg", "gap_filled_original.svg", "gaps_in_walls.svg",
      "insets.svg", "layer_heights.svg", "line_infill.svg",
      "overlap_compensation.svg", "preheat_insert.svg", "retraction_combing_hop.svg",
      "skin_cross_sections.svg", "skin_overlaid.svg", "slice_triangle.svg",
      "stitching_cross.svg", "stitching_direction.svg", "stitching_open.svg",
      "support_basic.svg", "support_distance_formula.svg", "support_extended.svg",
      "temperature_regulation.svg", "travel_avoidance.svg", "travel_combing.svg"}},
    {"/usr/share/doc/postgresql-common",
     {"dependencies.svg"}},
    {"/usr/share/libwacom/layouts",
     {"bamboo-0fg-s-p-alt.svg", "bamboo-0fg-s-p.svg", "bamboo-16fg-m-pt.svg",
      "bamboo-16fg-s-pt.svg"}},
    {"/usr/share/doc/nodejs/api/assets",
     {"js-flavor-esm.svg"}},
};

}  // namespace

TEST(SvgPeers, DebianFilesImportAndCoverWhatRsvgPaints) {
#ifndef KVQ_HAVE_RSVG
    // The file list stays compiled in both builds, but without the library there is no reference
    // picture, so the test reports a skip instead of a pass.
    GTEST_SKIP() << "built without librsvg";
#else
    // Each listed name adds to either missing or tried. Refused and compared are parts of tried,
    // and the files that are filtered out before scoring appear in neither of them.
    int tried = 0, refused = 0, compared = 0, missing = 0;
    // An overlap ratio is at most 1, so starting at 2 lets the first compared file take the place.
    // If none is compared, the summary shows 2.000 with an empty name.
    double lowest = 2;
    std::string lowestFile;
    for (const Folder& folder : kFiles)
        for (const char* name : folder.names) {
            const std::string file = std::string(folder.path) + "/" + name;
            // Packages differ between machines, so an absent file is counted and passed over. Only
            // the minimum totals at the end turn too many absences into a failure.
            if (!std::filesystem::exists(file)) {
                ++missing;
                continue;
            }
            ++tried;
            // Every file imports or is refused with a message.
            std::vector<BezierPath> paths;
            Vec2 size;
            // A refusal is counted but does not fail the test by itself, and such a file still
            // counts as tried.
            if (!svg_coverage::readOurs(file, paths, size)) {
                ++refused;
                continue;
            }
            // The raw text is needed twice: to decide whether the file can be compared at all, and
            // to find its fill rule below.
            const std::string text = readFileOrEmpty(file);
            // The size test comes before the division by the longer side. Written as a negated
            // "greater than zero", it also turns away a size that is not a number.
            if (!svg_coverage::filledShapesOnly(text) || !(size.x > 0 && size.y > 0)) continue;
            // The file's own size, enlarged or reduced so that the longer side has 128 pixels;
            // librsvg fits the document into the same picture.
            const float px = 128 / std::max(size.x, size.y);
            // A document of 650 by 240 gives px = 128 / 650, about 0.197, and so a picture of 128
            // by 47 pixels. The lower bound of 1 matters for thin files: at 1000 by 2 the height
            // comes to 0.256, which rounds to 0 and would leave a picture without rows.
            const int w = std::max(1, static_cast<int>(std::lround(size.x * px)));
            const int h = std::max(1, static_cast<int>(std::lround(size.y * px)));
            const std::vector<uint8_t> painted = svg_coverage::rsvgPainted(file, w, h);
            // Without a reference there is nothing to score. This ends the whole test at once, so
            // the remaining files, the summary and the totals are not reached.
            ASSERT_FALSE(painted.empty()) << file;
            // The scale is taken from the rounded width and not from px, so that the document's
            // width spans exactly the w columns. The fill rule is chosen once for the whole
            // picture: the word "evenodd" anywhere in the text selects it for all shapes.
            const std::vector<uint8_t> ours = svg_coverage::rasterise(svg_coverage::ringsOf(paths, w / size.x), w, h,
                                                                      text.find("evenodd") != std::string::npos);
            const double iou = svg_coverage::agreement(painted, ours);
            // A negative score is no overlap ratio, so the file is left out before it can count as
            // compared or become the lowest.
            if (iou < 0) continue;
            ++compared;
            // With 1000 pixels painted in both pictures and 1060 in at least one, the ratio is
            // 0.943 and passes; 900 of 1010 gives 0.891 and fails. A failure here lets the loop go
            // on, so one run names every file below the limit.
            EXPECT_GE(iou, 0.9) << file;
            // The comma keeps both assignments under the condition, so the name always belongs to
            // the score. On a tie the earlier file stays.
            if (iou < lowest) lowest = iou, lowestFile = file;
        }
    // Printed before the totals are checked, so a run that misses them still shows whether files
    // were absent, refused or filtered out.
    std::printf("SVG peers: %d files tried, %d refused, %d compared with librsvg, lowest IoU %.3f (%s), %d not installed\n",
                tried, refused, compared, lowest, lowestFile.c_str(), missing);
    // Refused files help to reach this total, but not the next one, which needs files that were
    // actually scored.
    EXPECT_GE(tried, 100);
    EXPECT_GE(compared, 50);
#endif
}
