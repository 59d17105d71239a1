// gallery.cpp - a web page of looping previews, one per scene.
#include "tools/gallery.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "app/arguments.h"
#include "app/media/atomic_file.h"
#include "app/media/sequence.h"
#include "app/operator_library.h"
#include "app/session.h"
#include "host/hostres.h"
#include "tools/animated_webp.h"
#include "tools/preview_pictures.h"

namespace vyn::tools {

namespace {

constexpr int kHeldMilliseconds = 700; // the first and the last field
constexpr int kFieldMilliseconds = 40; // the others, 25 per second
constexpr float kQuality = 90.0f;
constexpr int kFirstSceneText = 111; // texts 111.. of "vyn_ops": the loaded operator's scene names
constexpr int kSceneTexts = 14;

// The name the installation gives scene `scene` of the operator the session
// has loaded: its text of the host's resource group, unless that is only the
// host's stand-in "Scene N".
std::string sceneName(int scene) {
    // The last scene with a text is 13, at 111 + 13 = 124. A higher one gets an empty name, which
    // the page leaves out.
    if (scene >= kSceneTexts) return {};
    void* table = resLoadStrings("vyn_ops");
    if (!table) return {};
    const char* text = resGetString(table, kFirstSceneText + scene);
    // The text is copied before the table is freed, since the pointer may not outlive it.
    std::string name = text ? text : "";
    resFreeStrings(table);
    if (name == "Scene " + std::to_string(scene + 1) || name.rfind('<', 0) == 0) return {};
    return name;
}

// Covers element text and attributes in double quotes. Single quotes pass through unchanged, so an
// attribute filled from here must be written in double quotes, as galleryPage does.
std::string escapeHtml(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A file name as a shell word: quoted unless it is plain.
std::string shellWord(const std::string& text) {
    // An empty text counts as not plain and comes out as '', still one word to the shell.
    bool plain = !text.empty();
    for (const char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-'))
            plain = false;
    if (plain) return text;
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote in the name closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'. commandHtml relies on this form
    // when it tracks quoting.
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Variant 2 with scene 0 and second 1 gives vyn2_01_02.webp. Operator and scene numbers together
// keep the previews of one run apart. The longest result, with three 11-character integers, is 43
// characters and fits the buffer with its terminator.
std::string previewFile(const OperatorVariant& v, int scene, std::optional<int> second) {
    char name[48];
    if (second) std::snprintf(name, sizeof name, "vyn%d_%02d_%02d.webp", v.number, scene + 1, *second + 1);
    else std::snprintf(name, sizeof name, "vyn%d_%02d.webp", v.number, scene + 1);
    return name;
}

std::string renderFlags(const GalleryRequest& r, const OperatorVariant& v, int scene, std::optional<int> second) {
    // Scenes as vyn render takes them, from 1; unsmoothed like the preview.
    std::string flags = "vyn render " + app::commandName(v) + " --scene " + std::to_string(scene + 1);
    if (second) flags += " --second-scene " + std::to_string(*second + 1);
    flags += " --smoothing off";
    if (!r.a.empty()) flags += " --a " + shellWord(r.a);
    if (!r.b.empty()) flags += " --b " + shellWord(r.b);
    // Left out at 25, the count a GalleryRequest starts with, so a caption without --frames stands
    // for 25 fields.
    if (r.frames != 25) flags += " --frames " + std::to_string(r.frames);
    return flags;
}

void printUsage() {
    std::printf("usage: vyn gallery [OP] -o DIR [flags]\n\n"
                "A web page (DIR/index.html) with a looping preview of every scene of\n"
                "operator OP (vyn1..vyn5; all five when OP is left out), each rendered by\n"
                "the operator from the installation tree ($HOSTHOME, else the build's tree)\n"
                "as an animated WebP, labelled with its operator, scene and name and the\n"
                "vyn render flags that play it.\n\n"
                "  -o DIR          the directory to write (created when missing)\n"
                "  --a FILE        picture A: a PNG or the first frame of a Y4M clip, fitted\n"
                "                  to the preview's size (default: vyn render's picture A)\n"
                "  --b FILE        picture B, likewise\n"
                "  --size WxH      size of a preview (default 256x192)\n"
                "  --frames N      fields of each transition, 2..250 (default 25)\n");
}

// When help is set the request may be incomplete, because parsing stops before the directory and
// the operators are checked. Look at help first.
struct ParsedGallery {
    GalleryRequest request;
    bool help = false;
};

ParsedGallery parseGalleryArguments(int argc, char** argv) {
    ParsedGallery parsed;
    GalleryRequest& r = parsed.request;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes effect as soon as it is reached: later arguments are not looked at, while a
        // mistake before it has already thrown. After a flag that takes a value, as in "-o
        // --help", it is read as that value instead.
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            return parsed;
        }
        // An argument without a dash is the operator, and a second one is refused because the list
        // is no longer empty. An empty argument comes here too, which also keeps arg[0] from being
        // read on it.
        if (arg.empty() || arg[0] != '-') {
            if (!r.variants.empty()) throw app::UsageError("unexpected argument '" + std::string(arg) + "'");
            const OperatorVariant* v = app::findVariant(arg);
            if (!v) throw app::UsageError("unknown operator '" + std::string(arg) + "' (vyn1..vyn5)");
            r.variants.push_back(v);
            continue;
        }
        // Every flag from here on takes a value, so the value is fetched before the flag is
        // recognised. An unknown flag in last place is therefore reported as lacking a value, and
        // a value may itself begin with a dash.
        if (i + 1 >= argc) throw app::UsageError(std::string(arg) + " needs a value (see vyn gallery --help)");
        const std::string_view value = argv[++i];
        if (arg == "-o" || arg == "--output") {
            r.directory = value;
        } else if (arg == "--a") {
            r.a = value;
        } else if (arg == "--b") {
            r.b = value;
        } else if (arg == "--size") {
            app::parseSize(arg, value, r.width, r.height);
        } else if (arg == "--frames") {
            r.frames = static_cast<int>(app::parseRanged(arg, value, 2, 250));
        } else {
            throw app::UsageError("unknown flag " + std::string(arg) + " (see vyn gallery --help)");
        }
    }
    if (r.directory.empty()) throw app::UsageError("gallery needs -o DIR");
    // Filled in only after the loop, since an empty list is how the loop knows that no operator
    // was given. The five names must stay known to findVariant: the pointers are used later
    // without a null check.
    if (r.variants.empty())
        for (const std::string_view name : {"vyn1", "vyn2", "vyn3", "vyn4", "vyn5"})
            r.variants.push_back(app::findVariant(name));
    return parsed;
}

// The command as HTML: each flag with its value in a box of its own, so
// that a caption breaks its line between flags and never inside one (a
// break after a flag's "--" reads as two words). A box wider than the
// caption, a long file name, still wraps. The text copies as the command.
std::string commandHtml(const std::string& command) {
    // "vyn render vyn4 --scene 2 --smoothing off" becomes three boxes: "vyn render vyn4", "--scene
    // 2" and "--smoothing off".
    std::string html = "<span>";
    bool quoted = false;
    for (size_t k = 0; k < command.size(); ++k) {
        const char c = command[k];
        // The escaped quote must not toggle the quoted state. In 'it'\''s' the four other quotes
        // open and close twice and leave the state unquoted; counting the fifth would leave it
        // quoted, and the flags after the name would no longer be split.
        if (!quoted && c == '\\' && k + 1 < command.size()) { // an escaped character, as in '\''
            html += escapeHtml(command.substr(k, 2));
            ++k;
            continue;
        }
        if (c == '\'') quoted = !quoted;
        // The space stays as text between the two boxes, so a copied command keeps it. A " --"
        // inside a quoted file name is not a break. At a trailing space k + 1 equals the size,
        // which compare accepts as an empty rest.
        if (!quoted && c == ' ' && command.compare(k + 1, 2, "--") == 0) {
            html += "</span> <span>";
            continue;
        }
        // Going byte by byte is enough, as the escaped characters are single bytes and the bytes
        // of a UTF-8 character are passed on unchanged and in order.
        html += escapeHtml(std::string_view(&command[k], 1));
    }
    return html + "</span>";
}

} // namespace

// Entries of one operator must stand next to each other, because a heading is written whenever the
// operator changes. One that came back later would get a second heading and grid.
std::string galleryPage(const std::vector<GalleryEntry>& entries, int width, int height) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>VYN scenes</title>\n<style>\n"
        "body { background: #202020; color: #e8e8e8; font: 14px sans-serif; margin: 16px; }\n"
        "h2 { font-size: 16px; margin: 20px 0 8px; }\n"
        ".grid { display: flex; flex-wrap: wrap; gap: 12px; }\n"
        "figure { margin: 0; background: #2c2c2c; padding: 6px; }\n"
        "figcaption { margin-top: 4px; max-width: " +
        std::to_string(width) +
        "px; }\n"
        "code { display: block; color: #a8d8a8; font-size: 12px; margin-top: 2px; }\n"
        "code span { display: inline-block; max-width: 100%; overflow-wrap: anywhere; }\n"
        "</style>\n</head>\n<body>\n<h1>VYN scenes</h1>\n";
    const OperatorVariant* current = nullptr;
    for (const GalleryEntry& e : entries) {
        // The grid of the previous operator is closed here, and the last one after the loop. With
        // no entries current stays null and no closing tag is written.
        if (e.variant != current) {
            if (current) page += "</div>\n";
            current = e.variant;
            page += "<h2>" + escapeHtml(e.variant->name) + "</h2>\n<div class=\"grid\">\n";
        }
        // The title is escaped here once and then used both as the alt text and in the caption, so
        // it must not be escaped again.
        std::string title = escapeHtml(e.variant->name) + " scene " + std::to_string(e.scene + 1);
        if (e.second) title += " then " + std::to_string(*e.second + 1);
        page += "<figure><img src=\"" + escapeHtml(e.file) + "\" width=\"" + std::to_string(width) + "\" height=\"" +
                std::to_string(height) + "\" alt=\"" + title + "\">\n<figcaption><b>" + title + "</b>";
        if (!e.name.empty()) page += " &middot; " + escapeHtml(e.name);
        page += "<code>" + commandHtml(e.renderFlags) + "</code></figcaption></figure>\n";
    }
    if (current) page += "</div>\n";
    page += "</body>\n</html>\n";
    return page;
}

std::vector<GalleryEntry> writeGallery(const GalleryRequest& request) {
    // The error code only keeps create_directories from throwing. Success is judged by whether the
    // directory exists afterwards.
    std::error_code error;
    std::filesystem::create_directories(request.directory, error);
    if (!std::filesystem::is_directory(request.directory))
        throw app::RunError("cannot create the directory '" + request.directory + "'");
    const hostsim::Picture a = previewPicture(request.a, false, request.width, request.height);
    const hostsim::Picture b = previewPicture(request.b, true, request.width, request.height);
    const auto fields = static_cast<uint32_t>(request.frames);
    std::vector<int> durations(fields, kFieldMilliseconds);
    // Needs at least one field, since front and back are undefined on an empty vector. The command
    // line guarantees two or more; another caller of writeGallery must do so itself. With 25
    // fields a loop lasts 2 x 700 + 23 x 40 = 2320 ms.
    durations.front() = durations.back() = kHeldMilliseconds;

    std::vector<GalleryEntry> entries;
    for (const OperatorVariant* variant : request.variants) {
        app::SessionInputs inputs;
        // The clips are made anew for each operator because the inputs are moved into its session.
        // The fitted pictures are prepared once and shared by all of them.
        inputs.a = std::make_unique<app::media::PictureClip>(a);
        inputs.b = std::make_unique<app::media::PictureClip>(b);
        inputs.width = request.width;
        inputs.height = request.height;
        app::Session session(*variant, std::move(inputs));
        const bool twoScenes = variant->pipeline.passes == PassRule::twoScenes;
        for (int scene = 0; scene < variant->sceneCount; ++scene) {
            GalleryEntry e;
            e.variant = variant;
            e.scene = scene;
            // The second scene is the next one, wrapping at the end: three scenes give the pairs
            // 1-2, 2-3 and 3-1 in the page's numbering.
            if (twoScenes) e.second = (scene + 1) % variant->sceneCount;
            e.file = previewFile(*variant, scene, e.second);
            e.renderFlags = renderFlags(request, *variant, scene, e.second);
            // Fresh settings for each scene, so a scene number set for one preview does not carry
            // over to the next.
            app::SessionSettings settings;
            settings.words[Setting::sceneNumber] = static_cast<uint32_t>(scene);
            if (e.second) settings.words[Setting::secondSceneNumber] = static_cast<uint32_t>(*e.second);
            session.apply(settings);
            // Each scene goes through the same order: apply the settings, initialise for the
            // number of fields, render the fields from 0 up, release. The session is then reused
            // for the operator's next scene.
            session.initialise(fields);
            // Read between initialise and release, because sceneName depends on the operator that
            // is loaded at that moment.
            e.name = sceneName(scene);
            std::vector<hostsim::Picture> frames;
            // Gives one picture per field in playing order, matching the durations one to one.
            for (uint32_t index = 0; index < fields; ++index) frames.push_back(session.renderField(fields, index));
            session.release();
            std::string why;
            if (!writeAnimatedWebp((std::filesystem::path(request.directory) / e.file).string(), frames, durations,
                                   kQuality, why))
                throw app::RunError(why);
            entries.push_back(std::move(e));
        }
    }
    // The page is written last, so it lists only previews whose files were written. If a scene
    // fails, the exception leaves the earlier previews in the directory and index.html as it was.
    const std::string page = galleryPage(entries, request.width, request.height);
    std::string why;
    if (!app::media::writeFileAtomically((std::filesystem::path(request.directory) / "index.html").string(),
                                         std::vector<unsigned char>(page.begin(), page.end()), why))
        throw app::RunError(why);
    return entries;
}

// Returns only 0. Usage and run errors leave as exceptions for the caller to turn into a message
// and a status.
int galleryCommand(int argc, char** argv) {
    const ParsedGallery parsed = parseGalleryArguments(argc, argv);
    if (parsed.help) {
        printUsage();
        return 0;
    }
    const std::vector<GalleryEntry> entries = writeGallery(parsed.request);
    std::printf("%zu previews and index.html in %s\n", entries.size(), parsed.request.directory.c_str());
    return 0;
}

} // namespace vyn::tools
