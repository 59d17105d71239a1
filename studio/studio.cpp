// studio.cpp - the operator's thread, the activities and the page's answers.
#include "studio/studio.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <future>
#include <stdexcept>

#include "app/arguments.h"
#include "app/media/png_io.h"
#include "app/media/sequence.h"
#include "app/operator_library.h"
#include "app/session.h"
#include "colour/ycbcr.h"
#include "files/whole_file.h"
#include "host/hostreq.h"
#include "host/hosttex.h"
#include "hostsim/host.h"
#include "studio/json.h"

namespace fs = std::filesystem;

namespace vyn::studio {

using hostsim::ElementKind;
using hostsim::RequesterKind;

namespace {

// How long a page request waits for the operator to settle before it is answered with 504.
constexpr auto kSettleTimeout = std::chrono::seconds(60);
// A storyboard clip's id is this plus its media number, so media 3 is clip 103. The scene chooser
// set in load() subtracts it again.
constexpr uint32_t kFirstStoryboardId = 100;
constexpr size_t kMaxListedFiles = 500;
constexpr uint64_t kMaxPictureFile = 1 << 20;
// Previews are shown at half size. The sink in load() turns the same ratio into a reduction
// factor, 2 / 1 = 2, so the numerator must divide the denominator.
constexpr int kPreviewNumerator = 1;
constexpr int kPreviewDenominator = 2;

Reply error(int status, const std::string& message) {
    JsonWriter json;
    json.beginObject().member("error", message).endObject();
    return Reply{status, json.text(), "application/json"};
}

Reply ok(const std::string& body = "{\"ok\":true}") { return Reply{200, body, "application/json"}; }

Reply png(std::vector<unsigned char> bytes) { return Reply{200, std::string(bytes.begin(), bytes.end()), "image/png"}; }

// Null means the parameter is absent, which callers tell apart from an empty value. The pointer
// points into params and lasts as long as they do.
const std::string* param(const Params& params, const char* name) {
    const auto found = params.find(name);
    return found == params.end() ? nullptr : &found->second;
}

// A whole decimal number in [lowest, highest], or nullopt.
std::optional<long long> number(const Params& params, const char* name, long long lowest, long long highest) {
    const std::string* text = param(params, name);
    // At most 12 characters keeps std::stoll below from overflowing.
    if (!text || text->empty() || text->size() > 12) return std::nullopt;
    size_t i = (*text)[0] == '-' ? 1 : 0;
    // A lone minus sign has no digits and would make std::stoll throw.
    if (i == text->size()) return std::nullopt;
    for (size_t k = i; k < text->size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>((*text)[k]))) return std::nullopt;
    const long long value = std::stoll(*text);
    if (value < lowest || value > highest) return std::nullopt;
    return value;
}

const char* kindName(ElementKind kind) {
    switch (kind) {
    case ElementKind::Popup: return "popup";
    case ElementKind::TextButton: return "button";
    case ElementKind::PaletteButton: return "palette";
    case ElementKind::Slider: return "slider";
    case ElementKind::ConfirmButton: return "confirm";
    case ElementKind::CancelButton: return "cancel";
    }
    return "?";
}

const char* requesterName(RequesterKind kind) {
    switch (kind) {
    case RequesterKind::none: return "none";
    case RequesterKind::palette: return "palette";
    case RequesterKind::archives: return "archives";
    case RequesterKind::file: return "file";
    case RequesterKind::texture: return "texture";
    case RequesterKind::scene: return "scene";
    }
    return "?";
}

// A popup entry as the GUI services show it: text "..." or picture G:N.
void entryJson(JsonWriter& json, const std::string& entry) {
    // `text "abc"` is 10 characters long: 6 before the text and 1 after it, leaving 3. The test
    // for at least 7 keeps out an entry that is just `text "`, whose single quote would pass as
    // both ends and make the length wrap around. An entry of neither form is shown whole as text.
    json.beginObject();
    if (entry.rfind("text \"", 0) == 0 && entry.size() >= 7 && entry.back() == '"')
        json.member("text", entry.substr(6, entry.size() - 7));
    else if (entry.rfind("picture ", 0) == 0) json.member("picture", entry.substr(8));
    else json.member("text", entry);
    json.endObject();
}

// The names of the regular files in `directory`, sorted, at most kMaxListedFiles.
std::vector<std::string> regularFiles(const std::string& directory) {
    // A directory that cannot be read gives an empty list. The limit applies in the order the
    // directory yields its entries, before the sort.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        if (names.size() >= kMaxListedFiles) break;
        std::error_code entryError;
        if (entry.is_regular_file(entryError)) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string textureName(const TexturePrefs& prefs) {
    // The path array may be full with no terminator, so the search for its end is bounded by the
    // array's size.
    const size_t length = strnlen(prefs.path, sizeof prefs.path);
    return fs::path(std::string(prefs.path, length)).filename().string();
}

} // namespace

// Averages blocks of factor x factor pixels, separately for the four bytes of a pixel word.
// Columns and rows that do not fill a block are dropped, so 5 pixels at factor 2 give 2. A picture
// smaller than one block, or a factor of 1 or less, comes back unchanged.
hostsim::Picture reducePicture(const hostsim::Picture& picture, int factor) {
    if (factor <= 1 || picture.width < factor || picture.height < factor) return picture;
    hostsim::Picture out;
    out.width = picture.width / factor;
    out.height = picture.height / factor;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    const uint32_t count = static_cast<uint32_t>(factor * factor);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx) {
                    const uint32_t word = picture.at(x * factor + dx, y * factor + dy);
                    for (int c = 0; c < 4; ++c) sum[c] += (word >> (8 * c)) & 0xFFu;
                }
            uint32_t word = 0;
            // Adding half the count rounds to nearest: the bytes 1, 2, 2, 2 sum to 7, and (7 + 2)
            // / 4 gives 2 where plain division would give 1.
            for (int c = 0; c < 4; ++c) word |= ((sum[c] + count / 2) / count) << (8 * c);
            out.at(x, y) = word;
        }
    return out;
}

std::string colourHex(uint32_t colour) {
    const Bgr c = ycbcrToBgr(colour);
    // Seven characters, "#rrggbb", and the terminator.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
    return text;
}

// The inverse direction of colourHex. On false, colour is left untouched, and Studio::answer
// relies on that being reported before it uses the value.
bool parseColourHex(const std::string& text, uint32_t& colour) {
    if (text.size() != 7 || text[0] != '#') return false;
    for (size_t i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    // For "#ff8000" the number is 0xff8000: its low byte 00 is blue, the next, 80, green and the
    // top one, ff, red. That is the order in which bgrToYcbcr takes them. The low byte of the
    // resulting word is then set to FF.
    const unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
    colour =
        bgrToYcbcr(static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)) | 0xFFu;
    return true;
}

// The smoothing choice of exports: 4 x 4.
constexpr uint32_t kExportSmoothingChoice = 1;

// Admits a plain name made of a few characters. A slash is not among them, so the result stays
// directly in the export folder. A '%' is accepted only in a .png name that FramePattern can
// parse, because it stands for the field number. The endings are matched in lower case.
bool validExportName(const std::string& name) {
    if (name.empty() || name.size() > 100 || name[0] == '.' || name[0] == '-') return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' && c != '%') return false;
    const auto endsWith = [&](const char* end) {
        const size_t n = std::strlen(end);
        return name.size() > n && name.compare(name.size() - n, n, end) == 0;
    };
    if (!endsWith(".y4m") && !endsWith(".png")) return false;
    if (name.find('%') == std::string::npos) return true;
    app::media::FramePattern pattern;
    std::string why;
    return endsWith(".png") && app::media::FramePattern::parse(name, pattern, why);
}

// Looser than the rule for exports: spaces and non-ASCII bytes pass. Separators, control
// characters and the two directory names are refused, because Studio::answer appends the name to
// the operator's directory.
bool validArchiveName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// The operator's thread: runs jobs in order.
struct Studio::Worker {
    // Jobs run one at a time in the order pushed; pop() makes the thread wait while there are
    // none.
    hostsim::BlockingQueue<std::function<void()>> jobs;
    std::thread thread;
    bool stop = false; // read and written on the worker only

    Worker() {
        // Started in the constructor's body, when jobs and stop are both initialised. In the
        // initialiser list the thread could read stop before it had a value.
        thread = std::thread([this] {
            while (!stop) jobs.pop()();
        });
    }
    ~Worker() {
        // Stopping is itself a job: it wakes a thread waiting in pop(), runs after the jobs queued
        // before it, and keeps stop on one thread.
        jobs.push([this] { stop = true; });
        thread.join();
    }
};

// What only the operator's thread touches.
struct Studio::OperatorState {
    std::unique_ptr<app::Session> session;
    const OperatorVariant* variant = nullptr;
    uint32_t initialisedFields = 0;   // 0: initialise before the next render
    std::vector<uint32_t> storyboard; // media number of each registered storyboard clip
};

// Builds the media list, checks the export folder and loads the first operator, throwing when one
// of these fails. The two clips of the options enter the list ahead of the folders' files.
Studio::Studio(StudioOptions options)
    : options_(std::move(options)), worker_(std::make_unique<Worker>()), op_(std::make_unique<OperatorState>()) {
    std::vector<std::string> files;
    if (options_.a) files.push_back(*options_.a);
    if (options_.b) files.push_back(*options_.b);
    media_ = MediaLibrary(files, options_.folders);
    std::error_code ec;
    if (!fs::is_directory(options_.exportDir, ec)) throw std::runtime_error("no such folder: " + options_.exportDir);
    // The library stores real paths, so the option's path must be resolved the same way before it
    // can be found. -1 stands for the generated picture.
    const int a = options_.a ? media_.indexOf(fs::canonical(*options_.a).string()) : -1;
    const int b = options_.b ? media_.indexOf(fs::canonical(*options_.b).string()) : -1;
    // An exception leaving a job would end the program, so its text is carried over to this thread
    // and thrown again here.
    std::string failure;
    runOnOperator([&] {
        try {
            load(options_.op, a, b, options_.width, options_.height, options_.fields);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!failure.empty()) throw std::runtime_error(failure);
    // Started last: if the constructor threw while this thread was running, destroying the
    // joinable std::thread would terminate the program.
    watchdog_ = std::thread([this] {
        while (!stopping_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            checkAbandoned();
        }
    });
}

// The order matters. The watchdog goes first, so it no longer touches the driver. Abandoning comes
// next, because an open panel occupies the worker and the job below would wait behind it. The
// session is then destroyed on the operator's thread, and the worker is joined while the members
// its jobs use still exist.
Studio::~Studio() {
    stopping_ = true;
    watchdog_.join();
    driver_.abandon();
    runOnOperator([this] {
        op_->session.reset();
        hostsim::setGuiDriver(nullptr);
    });
    worker_.reset();
}

// Runs the job on the operator's thread and waits for it, so the job may capture the caller's
// locals by reference. The job must not throw, and this must not be called from the operator's
// thread, which would wait for itself. Callers do not hold mutex_ here, since the jobs lock it.
void Studio::runOnOperator(std::function<void()> job) {
    std::promise<void> done;
    worker_->jobs.push([&] {
        job();
        done.set_value();
    });
    done.get_future().wait();
}

// Returns without waiting, so the job must capture by value what it needs from the caller, and
// must not throw.
void Studio::startOnOperator(std::function<void()> job) { worker_->jobs.push(std::move(job)); }

// Claims the studio for one activity. On false, `why` holds the reason for the page and nothing
// has changed. After true, each path must reach end(), either in the request or in the job it
// started, or later requests stay busy.
bool Studio::begin(Activity activity, const std::string& client, std::string& why) {
    std::lock_guard lock(mutex_);
    if (activity_ != Activity::idle) {
        switch (activity_) {
        case Activity::panel: why = "busy: a settings window is open"; break;
        case Activity::render: why = "busy: a field is rendering"; break;
        case Activity::play: why = "busy: the transition is rendering for play"; break;
        case Activity::exporting: why = "busy: the transition is exporting"; break;
        case Activity::idle: break;
        }
        return false;
    }
    activity_ = activity;
    // Panels pass a client name here and the other activities pass "", so ownership means
    // something for panels alone.
    owner_ = client;
    return true;
}

// Called from request threads and from jobs on the operator's thread. It locks mutex_ itself, so
// the caller must not hold it.
void Studio::end() {
    std::lock_guard lock(mutex_);
    activity_ = Activity::idle;
    owner_.clear();
}

Reply Studio::busy(const std::string& why) const { return error(409, why); }

// Records when a page was last heard from, which checkAbandoned compares with the time limit.
// Requests without a client name leave no trace.
void Studio::seen(const std::string& client) {
    if (client.empty()) return;
    std::lock_guard lock(mutex_);
    lastSeen_[client] = std::chrono::steady_clock::now();
    // Keeps the table bounded however many client names turn up: the 65th entry pushes out the
    // oldest.
    if (lastSeen_.size() > 64) {
        // Forget the page heard from longest ago.
        auto oldest = lastSeen_.begin();
        for (auto it = lastSeen_.begin(); it != lastSeen_.end(); ++it)
            if (it->second < oldest->second) oldest = it;
        lastSeen_.erase(oldest);
    }
}

// Called by the watchdog about four times a second. It gives up an open panel whose owner has been
// silent for longer than abandonAfter, or is no longer in the table.
void Studio::checkAbandoned() {
    bool quiet = false;
    {
        std::lock_guard lock(mutex_);
        if (activity_ != Activity::panel) return;
        const auto found = lastSeen_.find(owner_);
        quiet = found == lastSeen_.end() || std::chrono::steady_clock::now() - found->second > options_.abandonAfter;
    }
    // Called with the lock released: the panel's job then finishes through snapshotSettings() and
    // end(), which both take mutex_.
    if (quiet) driver_.abandon();
}

// ---- the operator's thread ----

void Studio::load(const std::string& opName, int a, int b, int width, int height, int fields) {
    // Everything up to the session reset below can fail without harm to the operator now loaded:
    // an unknown name or an unreadable clip throws while the old session is still in place.
    const OperatorVariant* variant = app::findVariant(opName);
    if (!variant) throw std::runtime_error("unknown operator '" + opName + "' (vyn1 .. vyn5)");
    // Both inputs start out generated. A media number of -1 finds no file below and so leaves the
    // generated one in place.
    app::SessionInputs inputs = app::generatedInputs(width, height);
    std::string why;
    if (const MediaFile* file = media_.at(a)) {
        app::media::OpenedClip clip;
        if (!app::media::openClip(file->path, clip, why)) throw std::runtime_error(file->name + ": " + why);
        inputs.a = std::move(clip.clip);
    }
    if (const MediaFile* file = media_.at(b)) {
        app::media::OpenedClip clip;
        if (!app::media::openClip(file->path, clip, why)) throw std::runtime_error(file->name + ": " + why);
        inputs.b = std::move(clip.clip);
    }
    // The old session is gone before the new one is built. If that fails there is no session at
    // all, which configure() recognises and repairs.
    op_->session.reset();
    op_->storyboard.clear();
    // Zero forces an initialise before the new operator's first render, even when the field count
    // is the same as before.
    op_->initialisedFields = 0;
    try {
        op_->session = std::make_unique<app::Session>(*variant, std::move(inputs));
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what());
    }
    op_->variant = variant;
    hostsim::setGuiDriver(&driver_);
    // Turns a storyboard id back into a media number: 103 is media 3. The subtraction is done in
    // long long, so an id below 100 becomes negative and finds no file. Zero means that no clip
    // could be registered.
    driver_.setSceneChooser([this](uint32_t id) -> uint32_t {
        const MediaFile* file = media_.at(static_cast<long long>(id) - kFirstStoryboardId);
        app::media::OpenedClip clip;
        std::string why;
        if (!file || !app::media::openClip(file->path, clip, why)) return 0;
        return hostsim::addStoryboardClip(id, std::move(clip.clip)) ? id : 0;
    });
    // The address belongs to the library of the session just built, so it must be set again on
    // each load.
    hostsim::setPreviewTarget(reinterpret_cast<OperatorActionFunction>(op_->session->library().actionAddress()),
                              kPreviewNumerator, kPreviewDenominator);
    // Receives a rendered preview, shrinks it and keeps it as a PNG. Encoding happens before the
    // lock is taken, so page requests do not wait for it.
    hostsim::setPreviewSink([this](const hostsim::Picture& field) {
        std::vector<unsigned char> bytes;
        std::string why;
        const hostsim::Picture shown = reducePicture(field, kPreviewDenominator / kPreviewNumerator);
        if (!app::media::encodePng(shown, bytes, why)) return -1;
        std::lock_guard lock(mutex_);
        preview_ = std::move(bytes);
        previewWidth_ = shown.width;
        previewHeight_ = shown.height;
        // Lets the page notice from state() that a new picture is there. It is not reset by
        // load(), so a number is not used again for a different picture.
        ++previewSerial_;
        return 0;
    });
    {
        std::lock_guard lock(mutex_);
        opName_ = app::commandName(*variant);
        width_ = width;
        height_ = height;
        fields_ = fields;
        clipA_ = media_.at(a) ? a : -1;
        clipB_ = media_.at(b) ? b : -1;
        // Keeps the scrub position within the new length: position 49 becomes 9 when the
        // transition shrinks to 10 fields.
        scrubIndex_ = std::min<uint32_t>(scrubIndex_, static_cast<uint32_t>(fields - 1));
        // These pictures came from the previous configuration.
        played_.clear();
        preview_.clear();
    }
    // Called after the block above has released mutex_, which it takes itself.
    snapshotSettings();
}

// Runs on the operator's thread before rendering. It does nothing while the operator is already
// initialised for the current field count, and throws when no operator is loaded.
void Studio::ensureInitialised() {
    uint32_t fields = 0;
    {
        std::lock_guard lock(mutex_);
        fields = static_cast<uint32_t>(fields_);
    }
    if (!op_->session) throw std::runtime_error("no operator is loaded");
    if (op_->initialisedFields == fields) return;
    // Cleared first, so that if initialise() throws, the next call tries again and does not take
    // the state for ready.
    op_->initialisedFields = 0;
    op_->session->initialise(fields);
    op_->initialisedFields = fields;
}

// Runs on the operator's thread and turns the settings block into text. state() then sends that
// text and need not read a block that a panel may be editing.
void Studio::snapshotSettings() {
    if (!op_->session) return;
    const OperatorVariant& variant = *op_->variant;
    const std::span<unsigned char> block = op_->session->library().settingsBlock();
    JsonWriter json;
    json.beginObject();
    for (int s = 0; s < kSettingCount; ++s) {
        const Setting setting = static_cast<Setting>(s);
        if (!app::hasSetting(variant, setting)) continue;
        const int offset = variant.settings.offsets[s];
        if (setting == Setting::texturePrefs) {
            // The structure must lie wholly within the block; otherwise the setting is left out of
            // the answer.
            if (static_cast<size_t>(offset) + sizeof(TexturePrefs) > block.size()) continue;
            TexturePrefs prefs;
            // Copied rather than read through a cast pointer, because an offset into a byte block
            // need not be aligned for the structure.
            std::memcpy(&prefs, block.data() + offset, sizeof prefs);
            json.key("texturePrefs")
                .beginObject()
                .member("name", textureName(prefs))
                .member("tiling", prefs.tiling)
                .endObject();
            continue;
        }
        json.member(app::settingName(setting), app::readWord(block, offset));
    }
    json.endObject();
    // The lock covers just the handing over of the finished text.
    std::lock_guard lock(mutex_);
    settingsJson_ = json.text();
}

// ---- the page's requests ----

Reply Studio::state(const std::string& client) {
    // Asking for the state also counts as a sign of life, so a page that keeps polling keeps its
    // panel open.
    seen(client);
    // Taken before mutex_ is locked, so the driver is not entered with the lock held.
    const hostsim::PanelView view = driver_.view();
    std::lock_guard lock(mutex_);
    JsonWriter json;
    json.beginObject();
    json.member("operator", opName_);
    json.key("operators").beginArray();
    for (const char* name : {"vyn1", "vyn2", "vyn3", "vyn4", "vyn5"}) json.value(name);
    json.endArray();
    json.member("width", width_).member("height", height_).member("fields", fields_);
    json.member("a", clipA_).member("b", clipB_).member("index", scrubIndex_);
    json.key("media").beginArray();
    for (const MediaFile& file : media_.files())
        json.beginObject().member("name", file.name).member("picture", file.picture).endObject();
    json.endArray();
    const char* activity = "idle";
    switch (activity_) {
    case Activity::idle: break;
    case Activity::panel: activity = "panel"; break;
    case Activity::render: activity = "render"; break;
    case Activity::play: activity = "play"; break;
    case Activity::exporting: activity = "export"; break;
    }
    json.member("activity", activity);
    // Tells a page whether the open panel is its own, without naming the owner to other pages.
    json.member("owner", activity_ == Activity::panel && owner_ == client);
    json.key("progress")
        .beginObject()
        .member("what", progressWhat_)
        .member("done", progressDone_)
        .member("total", progressTotal_)
        .member("error", progressError_)
        .member("result", progressResult_)
        .member("played", static_cast<int>(played_.size()))
        .endObject();
    // The writer is left after the colon, and from here the answer is joined as plain text. Its
    // endObject() is not called, so the brace appended at the end closes the outer object. Members
    // added below need their own leading comma.
    json.key("settings");
    // settingsJson_ is a complete object written by JsonWriter.
    std::string text = json.text() + settingsJson_;
    text += ",\"preview\":{\"serial\":" + std::to_string(previewSerial_) +
            ",\"width\":" + std::to_string(previewWidth_) + ",\"height\":" + std::to_string(previewHeight_) + "}";
    text += ",\"panel\":" + panelJson(view);
    // The file requester's dialog lists the directory the operator gave it.
    text += ",\"requesterFiles\":[";
    // Only the page that owns the panel is shown the directory's file names.
    if (view.requester.kind == RequesterKind::file && activity_ == Activity::panel && owner_ == client) {
        const std::vector<std::string> names = regularFiles(view.requester.directory);
        for (size_t i = 0; i < names.size(); ++i) text += (i ? "," : "") + jsonString(names[i]);
    }
    text += "]}";
    return ok(text);
}

// Describes the driver's view alone and takes no lock, so state() can call it while holding
// mutex_. Which extra members an element or a requester has depends on its kind.
std::string Studio::panelJson(const hostsim::PanelView& view) const {
    JsonWriter json;
    json.beginObject();
    json.member("open", view.windowOpen).member("serial", view.serial);
    json.member("title", view.request.title)
        .member("width", static_cast<int>(view.request.width))
        .member("height", static_cast<int>(view.request.height));
    json.member("confirm", view.confirm).member("cancel", view.cancel);
    json.member("waiting", view.waitingForMessage).member("beeps", view.beeps);
    json.key("elements").beginArray();
    for (const hostsim::ViewElement& element : view.elements) {
        const hostsim::ElementInfo& e = element.info;
        json.beginObject();
        json.member("handle", e.handle).member("kind", kindName(e.kind));
        json.member("x", e.x).member("y", e.y).member("width", e.width).member("height", e.height);
        json.member("caption", e.caption).member("enabled", e.enabled);
        json.member("shortcut", element.shortcut).member("key", hostsim::shortcutKey(element.shortcut));
        if (e.kind == ElementKind::Popup) {
            json.member("current", e.current);
            json.key("entries").beginArray();
            for (const std::string& entry : e.entries) entryJson(json, entry);
            json.endArray();
        } else if (e.kind == ElementKind::Slider) {
            json.member("minimum", e.minimum).member("maximum", e.maximum).member("value", e.value);
        } else if (e.kind == ElementKind::PaletteButton) {
            // The hex form is for display; the word is the operator's own value, unconverted.
            json.member("colour", colourHex(e.colour)).member("word", e.colour);
        }
        json.endObject();
    }
    json.endArray();
    const hostsim::PendingRequester& r = view.requester;
    json.key("requester").beginObject().member("kind", requesterName(r.kind));
    if (r.kind == RequesterKind::palette) json.member("colour", colourHex(r.colour));
    if (r.kind == RequesterKind::archives) json.member("title", r.title);
    if (r.kind == RequesterKind::file) json.member("mode", r.mode);
    if (r.kind == RequesterKind::texture) json.member("texture", textureName(r.prefs)).member("tiling", r.prefs.tiling);
    json.endObject();
    json.endObject();
    return json.text();
}

// Loads an operator with new choices. A parameter that is absent keeps its present value, so
// sending just width=640 leaves the rest alone. The studio is claimed before the present values
// are read, so no other request can change them in between.
Reply Studio::configure(const Params& params) {
    std::string why;
    if (!begin(Activity::render, "", why)) return busy(why);
    std::string opName;
    int a = -1, b = -1, width = 0, height = 0, fields = 0;
    {
        std::lock_guard lock(mutex_);
        opName = opName_, a = clipA_, b = clipB_, width = width_, height = height_, fields = fields_;
    }
    // Kept apart from the variables that the parameters overwrite, for going back after a failed
    // load.
    const struct {
        std::string op;
        int a, b, width, height, fields;
    } previous{opName, a, b, width, height, fields};
    // True when the parameter is absent or good, false when it is present and bad. With 5 files
    // the range is -1 to 4.
    const auto clip = [&](const char* name, int& value) {
        if (!param(params, name)) return true;
        const auto n = number(params, name, -1, static_cast<long long>(media_.files().size()) - 1);
        if (!n) return false;
        value = static_cast<int>(*n);
        return true;
    };
    const auto ranged = [&](const char* name, int lowest, int highest, int& value) {
        if (!param(params, name)) return true;
        const auto n = number(params, name, lowest, highest);
        if (!n) return false;
        value = static_cast<int>(*n);
        return true;
    };
    if (const std::string* name = param(params, "op")) opName = *name;
    // Checked here as well as in load(), so that a wrong name is answered as a bad request (400)
    // and not as a failed load (422).
    if (!app::findVariant(opName)) {
        end();
        return error(400, "unknown operator '" + opName + "' (vyn1 .. vyn5)");
    }
    if (!clip("a", a) || !clip("b", b)) {
        end();
        return error(400, "a and b are a media number or -1 for the generated picture");
    }
    if (!ranged("width", 16, kMaxStudioSide, width) || !ranged("height", 16, kMaxStudioSide, height) ||
        !ranged("fields", 2, kMaxStudioFields, fields)) {
        end();
        return error(400, "width and height are 16 .. 3840, fields 2 .. 1000");
    }
    std::string failure;
    runOnOperator([&] {
        try {
            load(opName, a, b, width, height, fields);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!failure.empty()) {
        // Loading checks the clips before it lets the loaded operator go; when
        // the new operator then fails to load, the old configuration comes back.
        runOnOperator([&] {
            // A session still present means the failed load stopped before replacing it, so there
            // is nothing to bring back.
            if (op_->session) return;
            try {
                load(previous.op, previous.a, previous.b, previous.width, previous.height, previous.fields);
            } catch (const std::exception&) {}
        });
    }
    end();
    // Reported as failed even when the earlier configuration was brought back, since the requested
    // one is not in force.
    if (!failure.empty()) return error(422, failure);
    return ok();
}

// Renders one field and answers with it as a PNG. The request waits for the operator's thread, and
// the studio counts as busy meanwhile.
Reply Studio::frame(const Params& params) {
    std::string why;
    if (!begin(Activity::render, "", why)) return busy(why);
    uint32_t fields = 0;
    {
        std::lock_guard lock(mutex_);
        fields = static_cast<uint32_t>(fields_);
    }
    // The field count is read after begin(), so it cannot change before the render. With 50 fields
    // the index runs from 0 to 49.
    const auto index = number(params, "index", 0, static_cast<long long>(fields) - 1);
    if (!index) {
        end();
        return error(400, "index is a field number 0 .. " + std::to_string(fields - 1));
    }
    std::vector<unsigned char> bytes;
    std::string failure;
    runOnOperator([&] {
        try {
            ensureInitialised();
            const hostsim::Picture& field = op_->session->renderField(fields, static_cast<uint32_t>(*index));
            // encodePng may fail without giving a reason, and an empty text would count as success
            // below.
            if (!app::media::encodePng(field, bytes, failure) && failure.empty()) failure = "could not encode";
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    {
        std::lock_guard lock(mutex_);
        // Remembered for openPanel(), whose previews render at this position.
        scrubIndex_ = static_cast<uint32_t>(*index);
    }
    end();
    if (!failure.empty()) return error(500, failure);
    return png(std::move(bytes));
}

// Ends each panel request: the page gets its answer once the driver has settled. A timeout is
// reported to the page but ends nothing; the panel activity lasts until its job finishes.
Reply Studio::waitForPanel() {
    if (!driver_.waitSettled(kSettleTimeout)) return error(504, "the operator did not answer in time");
    return ok();
}

Reply Studio::openPanel(const std::string& client, const Params& params) {
    seen(client);
    const std::string* which = param(params, "which");
    // The number sent with the action command: 0 scene, 1 lighting, 3 archive.
    uint16_t sub = 0;
    if (which && *which == "scene") sub = 0;
    else if (which && *which == "lighting") sub = 1;
    else if (which && *which == "archive") sub = 3;
    else return error(400, "which is scene, lighting or archive");
    // Ownership and the check for an abandoned page both go by this name, so a panel without one
    // could not be kept track of.
    if (client.empty()) return error(400, "a panel needs the page's client name");
    std::string why;
    if (!begin(Activity::panel, client, why)) return busy(why);
    // The preview renders the current initialised state at the scrub position.
    std::string failure;
    runOnOperator([&] {
        try {
            ensureInitialised();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!failure.empty()) {
        // The panel's job has not been started yet, so this path has to release the studio itself.
        end();
        return error(500, failure);
    }
    uint32_t fields = 0, index = 0;
    {
        std::lock_guard lock(mutex_);
        fields = static_cast<uint32_t>(fields_);
        index = scrubIndex_;
    }
    // Comes before the job is queued, so that waitForPanel() below cannot look at the driver
    // before the command counts as begun.
    driver_.beginCommand();
    // Not waited for: the action call lasts as long as the panel is open, while the page needs
    // this answer in order to operate the panel. Hence the captures by value.
    startOnOperator([this, sub, fields, index] {
        hostsim::setPreviewPosition(fields, index);
        ActionMessage message{};
        message.command = COMMAND_ACTION;
        message.subCommand = sub;
        if (sub == 3) {
            // The archive works in the operator's data directory; make sure it exists.
            ActionMessage create{};
            create.command = COMMAND_CREATE_DIRECTORY;
            op_->session->library().action(create);
        }
        op_->session->library().action(message);
        // Settings chosen in a panel that take effect at initialise: the next
        // render initialises again.
        op_->initialisedFields = 0;
        snapshotSettings();
        // The activity ends before the driver is told that the command is over, so a page that
        // sees the end can start something else without being refused as busy.
        end();
        driver_.endCommand();
    });
    return waitForPanel();
}

// Passes one input of the page to the open panel. `button` is looked at first, then `kind`, and
// otherwise `element` with an optional `value`.
Reply Studio::panelAction(const std::string& client, const Params& params) {
    seen(client);
    {
        // The lock is held for the check only; waiting for the panel under it would block the job,
        // which needs mutex_ to finish.
        std::lock_guard lock(mutex_);
        if (activity_ != Activity::panel) return error(409, "no settings window is open");
        if (owner_ != client) return busy("busy: the settings window belongs to another page");
    }
    std::string refused;
    if (const std::string* button = param(params, "button")) {
        if (*button == "confirm") refused = driver_.sendConfirm();
        else if (*button == "cancel") refused = driver_.sendCancel();
        else return error(400, "button is confirm or cancel");
    } else if (param(params, "kind")) {
        // The two message kinds that end a panel: 6 restores the settings, 7 keeps them.
        const auto kind = number(params, "kind", 6, 7);
        if (!kind) return error(400, "kind is 6 or 7");
        refused = driver_.sendKind(static_cast<uint16_t>(*kind));
    } else {
        const auto element = number(params, "element", 0, 0xFFFFFFFFll);
        const auto value = number(params, "value", 0, 0xFFFFFFFFll);
        // A missing value is allowed and sent as 0, but one that is present and malformed is
        // refused.
        if (!element || (param(params, "value") && !value)) return error(400, "element and value are numbers");
        refused = driver_.sendEvent(static_cast<uint32_t>(*element), value ? static_cast<uint32_t>(*value) : 0);
    }
    // The driver's calls return an empty text when the input was accepted, and otherwise the
    // reason.
    if (!refused.empty()) return error(409, refused);
    return waitForPanel();
}

// Answers the requester the operator is waiting in. Its kind decides which parameters are read, so
// the page need not name it.
Reply Studio::answer(const std::string& client, const Params& params) {
    seen(client);
    {
        std::lock_guard lock(mutex_);
        if (activity_ != Activity::panel) return error(409, "no requester is waiting");
        if (owner_ != client) return busy("busy: the requester belongs to another page");
    }
    const hostsim::PanelView view = driver_.view();
    // The mere presence of `none`, whatever its value, means the person cancelled.
    const bool chose = !param(params, "none");
    std::string refused;
    switch (view.requester.kind) {
    case RequesterKind::none: return error(409, "no requester is waiting");
    case RequesterKind::palette: {
        // Starts as the requester's own colour, which goes back unchanged when nothing was chosen.
        uint32_t colour = view.requester.colour;
        const std::string* text = param(params, "colour");
        if (chose && (!text || !parseColourHex(*text, colour))) return error(400, "colour is #rrggbb");
        refused = driver_.answerPalette(hostsim::PaletteAnswer{0, chose ? 1u : 0u, colour});
        break;
    }
    case RequesterKind::archives: {
        if (!chose) {
            refused = driver_.answerArchive(hostsim::ArchiveAnswer{-1, 0});
            break;
        }
        const std::string* action = param(params, "action");
        uint32_t code = 0;
        if (action && *action == "load") code = ARCHIVE_ACTION_LOAD;
        else if (action && *action == "save") code = ARCHIVE_ACTION_SAVE;
        else if (action && *action == "delete") code = ARCHIVE_ACTION_DELETE;
        else return error(400, "action is load, save or delete");
        refused = driver_.answerArchive(hostsim::ArchiveAnswer{0, code});
        break;
    }
    case RequesterKind::file: {
        if (!chose) {
            refused = driver_.answerFile(hostsim::FileAnswer{0, 0, {}});
            break;
        }
        const std::string* name = param(params, "name");
        if (!name || !validArchiveName(*name))
            return error(400, "name is a plain file name (no '/', at most 64 bytes)");
        // The directory comes from the operator and the page supplies just a name that has been
        // checked. The slash is added when missing, so "/data" and "a" give "/data/a".
        std::string directory = view.requester.directory;
        if (!directory.empty() && directory.back() != '/') directory += '/';
        refused = driver_.answerFile(hostsim::FileAnswer{0, 1, directory + *name});
        break;
    }
    case RequesterKind::texture: {
        if (!chose) {
            refused = driver_.answerTexture(hostsim::TextureAnswer{0, 0, view.requester.prefs});
            break;
        }
        const auto media = number(params, "media", 0, static_cast<long long>(media_.files().size()) - 1);
        const auto tiling = number(params, "tiling", TEXTURE_TILE, TEXTURE_STRETCH);
        // A missing or malformed number becomes a null file, so the single test below covers it
        // too.
        const MediaFile* file = media ? media_.at(*media) : nullptr;
        if (!file || !file->picture || !tiling) return error(400, "media is a listed picture, tiling 0 .. 2");
        // Zero-filled, so the path copied below is followed by a terminator.
        TexturePrefs prefs{};
        // A path exactly as long as the array is refused too, because the terminator needs the
        // last byte.
        if (file->path.size() >= sizeof prefs.path)
            return error(422, "the picture's path is too long for the operator");
        std::memcpy(prefs.path, file->path.data(), file->path.size());
        prefs.tiling = static_cast<uint32_t>(*tiling);
        refused = driver_.answerTexture(hostsim::TextureAnswer{0, 1, prefs});
        break;
    }
    case RequesterKind::scene: {
        if (!chose) {
            refused = driver_.answerScene(0);
            break;
        }
        const auto media = number(params, "media", 0, static_cast<long long>(media_.files().size()) - 1);
        const MediaFile* file = media ? media_.at(*media) : nullptr;
        if (!file) return error(400, "media is a listed clip or picture");
        // The storyboard clip is registered on the operator's thread, by the
        // driver's scene chooser, before the requester returns.
        const uint32_t id = kFirstStoryboardId + static_cast<uint32_t>(*media);
        refused = driver_.answerScene(id);
        break;
    }
    }
    if (!refused.empty()) return error(409, refused);
    return waitForPanel();
}

// Sent by a page that is going away. Answers ok even when there is nothing to give up, and leaves
// another page's panel alone.
Reply Studio::leave(const std::string& client) {
    {
        std::lock_guard lock(mutex_);
        if (activity_ != Activity::panel || owner_ != client) return ok();
    }
    // Does not call end(): the panel's job does so once the operator has returned from its action.
    driver_.abandon();
    return ok();
}

// Starts rendering the whole transition and returns at once. The page follows progressDone_
// through state() and then fetches the fields through playedFrame().
Reply Studio::play() {
    std::string why;
    if (!begin(Activity::play, "", why)) return busy(why);
    int fields = 0;
    {
        std::lock_guard lock(mutex_);
        fields = fields_;
        // The fields of an earlier run go now, so a run that fails leaves none behind.
        played_.clear();
        progressWhat_ = "play";
        progressDone_ = 0;
        progressTotal_ = fields;
        progressError_.clear();
        progressResult_.clear();
    }
    // The field count is captured by value because this function returns long before the job ends.
    startOnOperator([this, fields] {
        std::vector<std::vector<unsigned char>> frames;
        std::string failure;
        try {
            ensureInitialised();
            // The first failure ends the loop, since a transition with a gap could not be played.
            for (int i = 0; i < fields && failure.empty(); ++i) {
                const hostsim::Picture& field =
                    op_->session->renderField(static_cast<uint32_t>(fields), static_cast<uint32_t>(i));
                std::vector<unsigned char> bytes;
                if (!app::media::encodePng(field, bytes, failure) && failure.empty()) failure = "could not encode";
                frames.push_back(std::move(bytes));
                // Locked anew for each field and released before the next render, so state() can
                // report progress in between.
                std::lock_guard lock(mutex_);
                progressDone_ = i + 1;
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        {
            std::lock_guard lock(mutex_);
            progressError_ = failure;
            // The fields are handed over together and only after full success, so playedFrame()
            // cannot meet a partial run.
            if (failure.empty()) played_ = std::move(frames);
        }
        // Comes after the results are stored: a page that sees the activity idle also finds the
        // fields or the error.
        end();
    });
    return ok();
}

Reply Studio::playedFrame(const Params& params) {
    std::lock_guard lock(mutex_);
    // With nothing played the upper bound is -1, no index fits, and the answer is 404.
    const auto index = number(params, "index", 0, static_cast<long long>(played_.size()) - 1);
    if (!index) return error(404, "no such played field (play first)");
    return png(played_[static_cast<size_t>(*index)]);
}

// Starts writing the transition to a file in the export folder and returns at once. Progress, the
// error and the finished path reach the page through state().
Reply Studio::exportTo(const Params& params) {
    const std::string* name = param(params, "name");
    // Must come before the name is joined to the export folder below, since it is what rules out a
    // path leading elsewhere.
    if (!name || !validExportName(*name))
        return error(400, "name is a file name ending .y4m or .png (NAME%04d.png for one file per field)");
    std::string why;
    if (!begin(Activity::exporting, "", why)) return busy(why);
    int fields = 0, width = 0, height = 0;
    {
        std::lock_guard lock(mutex_);
        fields = fields_, width = width_, height = height_;
        progressWhat_ = "export";
        progressDone_ = 0;
        progressTotal_ = fields;
        progressError_.clear();
        progressResult_.clear();
    }
    const std::string path = (fs::path(options_.exportDir) / *name).string();
    if (name->size() > 4 && name->compare(name->size() - 4, 4, ".png") == 0 && name->find('%') == std::string::npos &&
        fields != 1) {
        // The studio is already claimed at this point, so refusing has to release it.
        end();
        return error(400, "a single .png holds one field; use NAME%04d.png or .y4m");
    }
    startOnOperator([this, path, fields, width, height] {
        std::string failure;
        try {
            auto writer = app::media::openFrameWriter({path, width, height, fields, 25, 1}, failure);
            if (writer) {
                // An export is smoothed 4 x 4 (the operator's first smoothing
                // choice), as vyn render's is; the scrub view and previews
                // stay unsmoothed for speed. The view's choice comes back
                // afterwards, with an initialise before its next field.
                ChoiceEntry* choice = op_->session->library().choiceEntry();
                const uint32_t viewChoice = choice ? choice->current : 0;
                // Puts the choice back in its destructor, so this happens after success, after a
                // failed write and when a render throws. It is created before the choice is
                // changed.
                struct RestoreChoice {
                    Studio* studio;
                    ChoiceEntry* choice;
                    uint32_t value;
                    ~RestoreChoice() {
                        if (choice) choice->current = value;
                        studio->op_->initialisedFields = 0;
                    }
                } restore{this, choice, viewChoice};
                if (choice) choice->current = kExportSmoothingChoice;
                // The field count has not changed, so without this ensureInitialised() would keep
                // the state made with the view's choice.
                op_->initialisedFields = 0;
                ensureInitialised();
                for (int i = 0; i < fields && failure.empty(); ++i) {
                    const hostsim::Picture& field =
                        op_->session->renderField(static_cast<uint32_t>(fields), static_cast<uint32_t>(i));
                    // A failed write sets the failure text, which ends the loop and also prevents
                    // finish() below.
                    writer->writeFrame(field, failure);
                    std::lock_guard lock(mutex_);
                    progressDone_ = i + 1;
                }
                if (failure.empty()) writer->finish(failure);
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        {
            std::lock_guard lock(mutex_);
            progressError_ = failure;
            // The path is reported only when the whole export succeeded, finish() included.
            if (failure.empty()) progressResult_ = path;
        }
        end();
    });
    return ok();
}

// Returns the last picture that the sink in load() stored, copied under the lock because a new
// preview may replace it at any time.
Reply Studio::preview() {
    std::lock_guard lock(mutex_);
    if (preview_.empty()) return error(404, "no preview yet");
    return png(preview_);
}

Reply Studio::picture(const Params& params) {
    const std::string* name = param(params, "name");
    // "group:number", group letters and '_', number digits.
    const size_t colon = name ? name->find(':') : std::string::npos;
    // Both parts must have at least one character. The null test comes first because the later
    // ones read through name.
    if (!name || colon == std::string::npos || colon == 0 || colon + 1 >= name->size() || name->size() > 40)
        return error(400, "name is GROUP:NUMBER");
    // Both parts go into a file path below, and this admits no slash or dot. A second colon is
    // refused as well, since just digits may follow the first.
    for (size_t i = 0; i < name->size(); ++i) {
        const unsigned char c = static_cast<unsigned char>((*name)[i]);
        const bool fine = i < colon ? (std::isalpha(c) || c == '_') : (i == colon || std::isdigit(c));
        if (!fine) return error(400, "name is GROUP:NUMBER");
    }
    // "ICONS:12" leads to the file ICONS_12.png in the pictures folder.
    const std::string file =
        app::hostHome() + "/programs/vyn/pictures/" + name->substr(0, colon) + "_" + name->substr(colon + 1) + ".png";
    std::vector<uint8_t> bytes;
    // The content is checked as well as the name, because the answer is sent as image/png. Files
    // over the size limit or unreadable ones get the same 404.
    if (files::readWholeFile(file, kMaxPictureFile, bytes) != files::ReadStatus::ok || !app::media::looksLikePng(bytes))
        return error(404, "no picture " + *name);
    return png(std::move(bytes));
}

} // namespace vyn::studio
