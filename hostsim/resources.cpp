// resources.cpp - numbered texts and pictures of the host's resource groups
// (hostres), and the toolkit's own picture group (hgGetGuiResource).
//
// A text table holds the texts of its group by number; a number the group
// does not define gives the placeholder "<group number>", so a text is never
// null. The texts of "vyn_ops" are those the host application loaded from
// the installation for its operator (loadOperatorTexts), and where it gave
// none the host's own below. A picture group hands out one stable handle per number; the stand-in
// host has no pixels behind them. Tables and groups are host objects known
// by address: freeing one twice, or one the host never gave, is a fault.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "host/hostgui.h"
#include "host/hostres.h"
#include "hostsim/internal.h"
#include "hostsim/resource_texts.h"

namespace hostsim {
namespace {

constexpr const char* kOperatorGroup = "vyn_ops";
constexpr const char* kToolkitGroup = "gui";

// The texts of the operators' group "vyn_ops".
const std::map<int, std::string>& operatorTexts() {
    static const std::map<int, std::string> texts = {
        {110, "Scene"},
        {111, "Scene 1"},
        {112, "Scene 2"},
        {113, "Scene 3"},
        {114, "Scene 4"},
        {115, "Scene 5"},
        {116, "Scene 6"},
        {117, "Scene 7"},
        {118, "Scene 8"},
        {119, "Scene 9"},
        {120, "Scene 10"},
        {121, "Scene 11"},
        {122, "Scene 12"},
        {123, "Scene 13"},
        {124, "Scene 14"},
        {150, "Scene"},
        {160, "Mirror"},
        {170, "Direction"},
        {171, "Forward"},
        {172, "Reverse"},
        {180, "Lighting and background"},
        {181, "Lighting"},
        {182, "None"},
        {183, "Per triangle"},
        {184, "Per pixel"},
        {185, "Light position"},
        {186, "Light colour"},
        {187, "Light intensity"},
        {188, "Surface colour"},
        {189, "Preview"},
        {190, "Edge smoothing"},
        {191, "Off"},
        {192, "4 x 4"},
        {298, "8 x 8"},
        {600, "16 x 16"},
        {193, "Background"},
        {194, "Colour"},
        {195, "Texture"},
        {196, "Storyboard scene"},
        {197, "Choose background..."},
        {299, "Settings archive"},
        {997, "%"},
    };
    return texts;
}

struct StringTable {
    std::string group;
    std::map<int, std::string> texts; // filled on demand; node addresses stay put
};

struct PictureGroup {
    std::string group;
    std::map<int, std::unique_ptr<int>> pictures; // one handle per number
};

struct ResourceState {
    std::map<int, std::string> operatorTexts; // loaded from the installation
    std::string pictureDirectory;
    std::map<const void*, std::string> pictureNames; // handle -> "GROUP_NUMBER"
    std::map<const void*, std::unique_ptr<StringTable>> tables;
    std::map<const void*, std::unique_ptr<PictureGroup>> groups;
    std::unique_ptr<PictureGroup> toolkit;
};

ResourceState& state() {
    // Never destroyed: an operator may call the host while the process ends.
    static ResourceState& resources = *new ResourceState;
    return resources;
}

std::unique_ptr<PictureGroup> newGroup(const std::string& name) {
    auto group = std::make_unique<PictureGroup>();
    group->group = name;
    detail::nameHandle(group.get(), detail::newHandleName(name == kToolkitGroup ? "toolkit" : "images"));
    return group;
}

// The toolkit's group exists from the first use to the next reset.
PictureGroup& toolkit() {
    if (!state().toolkit) state().toolkit = newGroup(kToolkitGroup);
    return *state().toolkit;
}

PictureGroup* findGroup(void* handle) {
    if (handle && handle == &toolkit()) return &toolkit();
    auto found = state().groups.find(handle);
    return found == state().groups.end() ? nullptr : found->second.get();
}

} // namespace

namespace detail {

void resetResources() { state() = ResourceState{}; }

int liveTableCount() { return static_cast<int>(state().tables.size() + state().groups.size()); }

} // namespace detail

bool readResourceTexts(const std::string& path, std::map<int, std::string>& texts, std::string& why) {
    texts.clear();
    // Texts files are small; anything far larger is not one.
    constexpr std::uintmax_t kMaxFile = 1u << 20;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    std::ifstream file(path, std::ios::binary);
    if (ec || !file) {
        why = path + ": cannot be read";
        return false;
    }
    if (size > kMaxFile) {
        why = path + ": larger than " + std::to_string(kMaxFile) + " bytes";
        return false;
    }
    std::string content(static_cast<std::size_t>(size), '\0');
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (file.gcount() != static_cast<std::streamsize>(content.size())) {
        why = path + ": read error";
        return false;
    }
    return parseResourceTexts(content, path, texts, why);
}

bool loadOperatorTexts(const std::string& path, std::string& why) {
    std::map<int, std::string> texts;
    const bool ok = readResourceTexts(path, texts, why);
    state().operatorTexts = ok ? std::move(texts) : std::map<int, std::string>{};
    return ok;
}

void clearOperatorTexts() { state().operatorTexts.clear(); }

void setPictureDirectory(const std::string& directory) { state().pictureDirectory = directory; }

std::string pictureFile(const void* picture) {
    const auto name = state().pictureNames.find(picture);
    if (name == state().pictureNames.end() || state().pictureDirectory.empty()) return {};
    const std::string path = state().pictureDirectory + "/" + name->second + ".png";
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

} // namespace hostsim

using namespace hostsim;
using detail::numberArg;
using detail::pointerArg;
using detail::reportCall;
using detail::textArg;

extern "C" {

void* resLoadStrings(const char* group) {
    reportCall("resLoadStrings", {textArg(group)});
    auto table = std::make_unique<StringTable>();
    table->group = group ? group : "";
    void* handle = table.get();
    detail::nameHandle(handle, detail::newHandleName("strings"));
    state().tables.emplace(handle, std::move(table));
    return handle;
}

const char* resGetString(void* table, int number) {
    reportCall("resGetString", {pointerArg(table), numberArg(number)});
    auto found = state().tables.find(table);
    if (found == state().tables.end()) {
        detail::addFault("resGetString from a table the host did not give (or freed already)");
        return "<no table>";
    }
    StringTable& strings = *found->second;
    auto text = strings.texts.find(number);
    if (text == strings.texts.end()) {
        std::string value = "<" + strings.group + " " + std::to_string(number) + ">";
        if (strings.group == kOperatorGroup) {
            auto loaded = state().operatorTexts.find(number);
            auto known = operatorTexts().find(number);
            if (loaded != state().operatorTexts.end()) value = loaded->second;
            else if (known != operatorTexts().end()) value = known->second;
        }
        text = strings.texts.emplace(number, std::move(value)).first;
    }
    return text->second.c_str();
}

void resFreeStrings(void* table) {
    reportCall("resFreeStrings", {pointerArg(table)});
    if (!table) return;
    if (state().tables.erase(table) == 0) {
        detail::addFault("resFreeStrings of a table the host did not give (or freed already)");
        return;
    }
    detail::forgetHandle(table);
}

void* resLoadImages(const char* group) {
    reportCall("resLoadImages", {textArg(group)});
    auto images = newGroup(group ? group : "");
    void* handle = images.get();
    state().groups.emplace(handle, std::move(images));
    return handle;
}

void* resGetImage(void* group, int number) {
    reportCall("resGetImage", {pointerArg(group), numberArg(number)});
    PictureGroup* images = findGroup(group);
    if (!images) {
        detail::addFault("resGetImage from a group the host did not give (or freed already)");
        return nullptr;
    }
    auto& picture = images->pictures[number];
    if (!picture) {
        picture = std::make_unique<int>(number);
        detail::nameHandle(picture.get(), images->group + ":" + std::to_string(number));
        state().pictureNames[picture.get()] = images->group + "_" + std::to_string(number);
    }
    return picture.get();
}

void resFreeImages(void* group) {
    reportCall("resFreeImages", {pointerArg(group)});
    if (!group) return;
    auto found = state().groups.find(group);
    if (found == state().groups.end()) {
        detail::addFault("resFreeImages of a group the host did not give, the toolkit's, or one freed already");
        return;
    }
    for (const auto& picture : found->second->pictures) {
        detail::forgetHandle(picture.second.get());
        state().pictureNames.erase(picture.second.get());
    }
    detail::forgetHandle(group);
    state().groups.erase(found);
}

void* hgGetGuiResource(void) {
    reportCall("hgGetGuiResource", {});
    return &toolkit();
}

} // extern "C"
