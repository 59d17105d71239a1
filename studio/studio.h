// studio.h - the interactive host behind `vyn studio`.
//
// A Studio owns one operator (an app::Session) and the one thread that may
// call it: every command the operator gets (initialise, render, the panel
// and archive commands, previews) runs there, in order. The page's requests
// arrive on the web server's threads; they read snapshots, or hand work to
// the operator's thread and wait for it, or hand the person's panel actions
// to the InteractiveGuiDriver, which the operator's thread waits on.
//
// One activity at a time: while a panel is open, a field renders, or a
// transition is played or exported, every other request that needs the
// operator gets a "busy" answer (409) and changes nothing. A panel belongs
// to the page (client) that opened it; another page cannot act on it. When
// that page says it leaves, or is not heard from for a while, the panel ends
// as a cancel.
//
// Every answer is a Reply: a status (200, or 4xx with a message), a body and
// its content type. Nothing a request carries can make the Studio throw.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/host.h"
#include "hostsim/interactive_gui.h"
#include "studio/media_library.h"

namespace vyn::studio {

struct Reply {
    int status = 200;
    std::string body;
    std::string type = "application/json";
};

// A request's named values (query or form parameters).
using Params = std::map<std::string, std::string>;

struct StudioOptions {
    std::string op = "vyn4";
    std::optional<std::string> a; // clip files; without, the generated pictures
    std::optional<std::string> b;
    std::vector<std::string> folders; // where more pictures and clips may be chosen
    std::string exportDir = ".";      // where exports are written
    int width = 720;
    int height = 576;
    int fields = 25;
    // A panel whose page is not heard from for this long ends as a cancel.
    std::chrono::milliseconds abandonAfter{15000};
};

inline constexpr int kMaxStudioFields = 1000;
inline constexpr int kMaxStudioSide = 3840;

class Studio {
public:
    // Throws std::runtime_error when the operator or a file cannot be used.
    explicit Studio(StudioOptions options);
    ~Studio();
    Studio(const Studio&) = delete;
    Studio& operator=(const Studio&) = delete;

    // Everything the page shows, as JSON.
    Reply state(const std::string& client);
    // Operator (op), clips (a, b: a media number or -1 for the generated
    // picture), field size (width, height) and field count (fields).
    Reply configure(const Params& params);
    // Field `index` of the transition as a PNG.
    Reply frame(const Params& params);
    // which = scene | lighting | archive.
    Reply openPanel(const std::string& client, const Params& params);
    // element + value; or button = confirm | cancel; or kind = 6 | 7.
    Reply panelAction(const std::string& client, const Params& params);
    // The answer to the requester the panel waits in (see the page).
    Reply answer(const std::string& client, const Params& params);
    // The page goes away: its panel ends as a cancel.
    Reply leave(const std::string& client);
    // Renders every field in the background; then played?index=i.
    Reply play();
    Reply playedFrame(const Params& params);
    // Renders every field into exportDir/name (y4m, png, NAME%04d.png).
    Reply exportTo(const Params& params);
    // The last preview picture as a PNG.
    Reply preview();
    // A popup picture (name "gui:33").
    Reply picture(const Params& params);

    // Ends a panel whose page has gone quiet; called by the watchdog.
    void checkAbandoned();

    const StudioOptions& options() const { return options_; }

private:
    enum class Activity { idle, panel, render, play, exporting };
    struct Worker;
    struct OperatorState;

    bool begin(Activity activity, const std::string& client, std::string& why);
    void end();
    Reply busy(const std::string& why) const;
    void seen(const std::string& client);
    // Runs `job` on the operator's thread and waits for it.
    void runOnOperator(std::function<void()> job);
    // Starts `job` on the operator's thread.
    void startOnOperator(std::function<void()> job);
    Reply waitForPanel();
    std::string panelJson(const hostsim::PanelView& view) const;

    // On the operator's thread.
    void load(const std::string& op, int a, int b, int width, int height, int fields);
    void ensureInitialised();
    void snapshotSettings();

    StudioOptions options_;
    MediaLibrary media_;
    hostsim::InteractiveGuiDriver driver_;
    std::unique_ptr<Worker> worker_;
    std::unique_ptr<OperatorState> op_; // touched on the operator's thread only

    mutable std::mutex mutex_;
    Activity activity_ = Activity::idle;
    std::string owner_; // the page whose panel is open
    std::map<std::string, std::chrono::steady_clock::time_point> lastSeen_;
    // Snapshots for the page, written by the operator's thread.
    std::string opName_;
    int width_ = 0, height_ = 0, fields_ = 0, clipA_ = -1, clipB_ = -1;
    uint32_t scrubIndex_ = 0;
    std::string settingsJson_ = "{}";
    std::vector<std::string> sceneChoices_;
    int progressDone_ = 0, progressTotal_ = 0;
    std::string progressWhat_, progressError_, progressResult_;
    std::vector<std::vector<unsigned char>> played_;
    std::vector<unsigned char> preview_;
    int previewWidth_ = 0, previewHeight_ = 0;
    uint64_t previewSerial_ = 0;

    std::atomic<bool> stopping_{false};
    std::thread watchdog_;
};

// The picture reduced by `factor` in each direction, each pixel the rounded
// mean of its factor x factor block (per byte of the Y'CbCr word); the host
// shows previews so, at its preview scale.
hostsim::Picture reducePicture(const hostsim::Picture& picture, int factor);

// "#rrggbb" of a colour setting (a Y'CbCr word), and back (byte 0 0xFF);
// false for a text that is no such colour.
std::string colourHex(uint32_t colour);
bool parseColourHex(const std::string& text, uint32_t& colour);

// A name an export may be written under: letters, digits, '.', '-', '_' and
// one frame-number conversion, ending ".y4m" or ".png"; no path.
bool validExportName(const std::string& name);
// A file name the file requester may answer with: not empty, no '/', not
// "." or "..", no control characters, at most 64 bytes.
bool validArchiveName(const std::string& name);

} // namespace vyn::studio
