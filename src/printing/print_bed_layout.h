#pragma once
// The strip of print-bed tiles of the print view: one tile per print job with its thumbnail,
// state and printer, kept in step with the printer manager's jobs every 50 ms. Selecting a tile
// makes its job the current one and loads its G-code into the preview with the estimates;
// finished jobs get a close icon that removes them; held scroll buttons move the strip.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ovu/container.h"
#include "printing/print_job.h"

namespace ovu {
class SelectionList;
class TextLabel;
class Image;
}  // namespace ovu

namespace printing {

class PrintPanelHost;

// A picture of a bed as RGBA pixels whose texture is made on first use (UI thread). Stands in
// for the cloud library's thumbnail class until the printing library can use it.
class BedThumbnail : public PrintBedButtonThumbnail {
public:
    BedThumbnail(int width, int height, std::vector<uint8_t> rgba);
    ~BedThumbnail() override;
    std::shared_ptr<ovu::Texture> texture() override;
    int width() const { return w_; }
    int height() const { return h_; }

private:
    std::mutex lock_;
    int w_ = 0, h_ = 0;
    std::vector<uint8_t> rgba_;
    std::shared_ptr<ovu::Texture> texture_;
};

// The usage-statistics record of a previewed bed: {"gcode_size":N}.
struct GCodeDataLog {
    int32_t gcodeSize = 0;
    std::string write() const;
};

// "h:mm:ss" of a print time in seconds (hours not wrapped, seconds truncated).
std::string formatPrintTime(double seconds);
// Filament length in metres for a volume in cubic millimetres and a diameter in millimetres,
// "1.89m"; a diameter that is no positive number counts as 1.75.
std::string formatFilamentLength(float volumeMm3, double diameterMm);
// The "material_diameter" of a job's slicer settings text (1.75 when it has none).
double materialDiameter(const std::string& settingsJson);

class PrintBedButton : public ovu::Container {
public:
    PrintBedButton();
    void renderChildren(ovu::Point2 origin) override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    void attach(PrintPanelHost* host);
    void setStatusKey(const std::string& key);
    void setPrinterId(const std::string& text);

    ovu::Image* icon = nullptr;
    PrintPanelHost* screen = nullptr;
    ovu::TextLabel* printTimeText = nullptr;
    ovu::TextLabel* printerID = nullptr;
    ovu::Widget* errorIcon = nullptr;
    // The job's picture; its texture is taken when the tile is drawn (a GL context is current then).
    std::shared_ptr<PrintBedButtonThumbnail> thumbnail;
};

class PrintBedLayoutPanel : public ovu::Container {
public:
    static constexpr uint32_t kUpdateMs = 50;
    static constexpr uint32_t kScrollStepMs = 10;
    static constexpr float kScrollStep = 16.f;

    PrintBedLayoutPanel() = default;
    PrintBedLayoutPanel(const PrintBedLayoutPanel& o);
    ~PrintBedLayoutPanel() override;
    void drawContent() override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    void attach(PrintPanelHost* host);
    // The work of one drawn frame: scroll step or tile update (what drawContent runs).
    void update();
    void onBedSelected();
    // Selects the job's tile and shows the job: its toolpath and estimates, or why it has none.
    void selectJob(const std::string& uuid);
    void loadSelectedJobPreview();
    // Close icon pressed (its name is the job identifier and "-c").
    void closeJob(ovu::Widget* icon);
    void scrollPressed(ovu::Widget* button);
    bool hasSelectedBed() const;
    PrintBedButton* tileFor(const std::string& uuid) const;

    ovu::SelectionList* bedSelectionList = nullptr;
    PrintPanelHost* screen = nullptr;
    ovu::Widget* bedButtonTemplate = nullptr;
    ovu::Widget* closeIconTemplate = nullptr;
    ovu::Widget* heldScrollButton = nullptr;
    uint64_t nextUpdateTick = 1;
    std::string failureShown;  // bed and text of the failure the slicing bar last showed (logged once)

private:
    // What the view shows of the selected bed was decided for this: its job, state, reason and
    // slice run ("" for no bed). Any change of it shows the bed anew. A new strip has decided
    // nothing yet (a key no bed has): what the panel shows may be of another document's slice.
    std::string shownBed_ = "\n";
    std::string shownKey() const;
    // No toolpath and no estimates: nothing shown is of the selected bed's present settings.
    void clearShownSlice();
};

// Registers "PrintBedLayoutPanel" and "PrintBedButton".
void registerPrintBedWidgets();

}  // namespace printing
