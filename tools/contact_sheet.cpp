// contact_sheet.cpp - rows of fields rendered by an operator, labelled.
#include "tools/contact_sheet.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "app/arguments.h"
#include "app/media/atomic_file.h"
#include "app/media/png_io.h"
#include "app/media/sequence.h"
#include "app/operator_library.h"
#include "colour/ycbcr.h"
#include "tools/bitmap_font.h"
#include "tools/preview_pictures.h"
#include "tools/scene_command.h"

#include <optional>
#include <vector>

namespace vyn::tools {

namespace {

// Draws a labelled grid of rendered fields, one row per scene and one column per step of progress,
// and writes it as a PNG. sheetCommand parses the arguments into a SheetRequest, makes the output
// folder, and passes the request to renderSheet. That function runs one Session over all rows,
// going through apply, initialise, the fields and release for a scene before it turns to the next.
// Cells are copied into a single picture whose layout follows from the constants below, so the
// sizes, label positions and cell positions must change together.
constexpr int kFieldsPerStep = 10;
constexpr int kMaxSteps = 17;
constexpr int kMargin = 4;
// 7 + 4 = 11 pixels: text starts one pixel down, which leaves three below it.
constexpr int kLabelBand = kGlyphHeight + 4; // label text and its spacing above a cell
constexpr int kRowBand = 2 * kLabelBand;     // the row's scene names, then the cells' labels

// The position in the table is the value stored in the setting ("off" is 0, "16" is 3), so the
// order matters. The parser also indexes this table to name a refused choice.
constexpr const char* kSmoothingNames[] = {"off", "4", "8", "16"};
constexpr const char* kLightingNames[] = {"none", "triangle", "pixel"};

// The sheet holds Y'CbCr words, so both greys are converted once here.
const uint32_t kSheetGround = bgrToYcbcr(48, 48, 48);
const uint32_t kInk = bgrToYcbcr(235, 235, 235);

// Step 1 of 5 gives "0.25", step 1 of 4 the rounded "0.33". A request built in code may ask for a
// single step; it gets "0.00" instead of a division by zero.
std::string progressText(int step, int steps) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", steps > 1 ? static_cast<double>(step) / (steps - 1) : 0.0);
    return text;
}

// Takes zero-based scene numbers: 2 and 3 give "S3+4" for a two-scene operator and "S3" for the
// others, which ignore `second`.
std::string sceneLabel(const SheetRequest& request, int scene, int second) {
    // Scenes are labelled as people count them, from 1 like the scene files.
    std::string label = "S" + std::to_string(scene + 1);
    if (request.variant->pipeline.passes == PassRule::twoScenes) label += "+" + std::to_string(second + 1);
    return label;
}

// "S3 CUBE TURNS RIGHT" (VYN2: "S3+4 FIRST NAME + SECOND NAME").
std::string rowLabel(const SheetRequest& request, const std::vector<std::string>& names, int scene, int second) {
    // at() throws on a scene number beyond the names instead of reading outside the vector.
    std::string label = sceneLabel(request, scene, second) + " " + names.at(static_cast<size_t>(scene));
    if (request.variant->pipeline.passes == PassRule::twoScenes) label += " + " + names.at(static_cast<size_t>(second));
    return label;
}

// Clips at the sheet's right and bottom edges only, so `left` and `top` must not be negative.
void copyCell(hostsim::Picture& sheet, const hostsim::Picture& cell, int left, int top) {
    for (int y = 0; y < cell.height && top + y < sheet.height; ++y)
        for (int x = 0; x < cell.width && left + x < sheet.width; ++x) sheet.at(left + x, top + y) = cell.at(x, y);
}

bool hasPngName(const std::string& path) {
    // Five characters is the shortest accepted name, such as "a.png"; a bare ".png" is refused.
    if (path.size() < 5) return false;
    std::string ending = path.substr(path.size() - 4);
    // tolower is undefined for negative values, which a plain char can hold in a non-ASCII name.
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".png";
}

// The text is a printf format, so a literal percent sign in it would have to be doubled. The step
// limit and defaults are written out here and must follow kMaxSteps and SheetRequest.
void printUsage() {
    std::printf("usage: vyn sheet OP -o SHEET.png [flags]\n\n"
                "A contact sheet of every scene of operator OP (vyn1..vyn5), rendered by the\n"
                "operator from the installation tree ($HOSTHOME, else the build's tree) with\n"
                "the two generated pictures (or --a, --b) as A and B: one row per scene, one cell per step\n"
                "of progress (fields 0, 10, 20, ... of a transition of 10 x (steps - 1) + 1\n"
                "fields), each labelled with the scene number (from 1) and the progress.\n"
                "Sheets are drawn without edge smoothing unless --smoothing asks for it.\n\n"
                "  -o FILE.png           the PNG to write (required; written atomically)\n"
                "  --size WxH            size of one cell (default 192x144)\n"
                "  --a FILE              picture A: a PNG or the first frame of a Y4M clip, fitted\n"
                "                        to the cell (default: vyn render's picture A)\n"
                "  --b FILE              picture B, likewise\n"
                "  --steps N             cells per row, 2..17 (default 5: 0, 0.25, 0.5, 0.75, 1)\n"
                "  --scene N             only scene N (1..scene count)\n"
                "  --second-scene N      vyn2: the second scene of every row (default: the next scene)\n"
                "  --smoothing N         edge smoothing off|4|8|16 (default off)\n"
                "  --lighting MODE       none|triangle|pixel (default: the operator's)\n"
                "  --intensity N         light intensity 0..100 (default: the operator's)\n"
                "  --light-position N    0..8 (default: the operator's)\n");
}

// When `help` is set, parsing stopped early and the request may still have a null variant, so
// `help` has to be tested first.
struct ParsedSheet {
    SheetRequest request;
    std::string output;
    bool help = false;
};

// Reads flags and the operator in any order, then checks what depends on both. A repeated flag
// overrides its earlier value, while a second operator name is an error.
ParsedSheet parseSheetArguments(int argc, char** argv) {
    ParsedSheet parsed;
    SheetRequest& r = parsed.request;
    // Views into argv, which outlives this function.
    std::optional<std::string_view> sceneText; // resolved once the operator is known
    std::optional<std::string_view> secondText;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            return parsed;
        }
        if (arg.empty() || arg[0] != '-') {
            if (r.variant) throw app::UsageError("unexpected argument '" + std::string(arg) + "'");
            r.variant = app::findVariant(arg);
            if (!r.variant) throw app::UsageError("unknown operator '" + std::string(arg) + "' (vyn1..vyn5)");
            continue;
        }
        // Past this point each flag takes the next argument as its value, even one that starts
        // with a dash: "-o -h" names the output "-h" and does not ask for help.
        if (i + 1 >= argc) throw app::UsageError(std::string(arg) + " needs a value (see vyn sheet --help)");
        const std::string_view value = argv[++i];
        if (arg == "-o" || arg == "--output") {
            parsed.output = value;
        } else if (arg == "--size") {
            app::parseSize(arg, value, r.cellWidth, r.cellHeight);
        } else if (arg == "--a") {
            r.a = value;
        } else if (arg == "--b") {
            r.b = value;
        } else if (arg == "--steps") {
            r.steps = static_cast<int>(app::parseRanged(arg, value, 2, kMaxSteps));
        } else if (arg == "--scene") {
            sceneText = value;
        } else if (arg == "--second-scene") {
            secondText = value;
        } else if (arg == "--smoothing") {
            r.settings.smoothing = app::parseChoice(arg, value, kSmoothingNames);
        } else if (arg == "--lighting") {
            r.settings.words[Setting::lightingMode] = app::parseChoice(arg, value, kLightingNames);
        } else if (arg == "--intensity") {
            r.settings.words[Setting::lightIntensity] = app::parseRanged(arg, value, 0, 100);
        } else if (arg == "--light-position") {
            r.settings.words[Setting::lightPosition] = app::parseRanged(arg, value, 0, 8);
        } else {
            throw app::UsageError("unknown flag " + std::string(arg) + " (see vyn sheet --help)");
        }
    }
    if (!r.variant) throw app::UsageError("sheet needs an operator, vyn1..vyn5 (see vyn sheet --help)");
    if (parsed.output.empty()) throw app::UsageError("sheet needs -o FILE.png");
    // A character device passes without the ending, so output can go to something like /dev/null.
    if (!hasPngName(parsed.output) && !vyn::app::media::isCharacterDevice(parsed.output))
        throw app::UsageError("vyn sheet writes a PNG: -o needs a name ending in .png, got '" + parsed.output + "'");
    if (secondText && r.variant->pipeline.passes != PassRule::twoScenes)
        throw app::UsageError(app::commandName(*r.variant) + " has no second scene (--second-scene)");
    if (sceneText) r.scene = static_cast<int>(app::parseScene(*r.variant, "--scene", *sceneText));
    if (secondText) r.secondScene = static_cast<int>(app::parseScene(*r.variant, "--second-scene", *secondText));
    // Compares table positions, not sample counts: "16" is position 3 and is refused when the
    // operator's highest choice is 2. Without --smoothing there is nothing to check.
    if (r.settings.smoothing && *r.settings.smoothing > static_cast<uint32_t>(r.variant->highestSmoothingChoice))
        throw app::UsageError("--smoothing " + std::string(kSmoothingNames[*r.settings.smoothing]) +
                              " is not offered by " + app::commandName(*r.variant));
    return parsed;
}

} // namespace

// The extra field makes the last cell land on the final field: 5 steps give 41 fields and the last
// cell shows field 40, progress 1.
int sheetFieldCount(int steps) { return (steps - 1) * kFieldsPerStep + 1; }

// Needs a non-null variant. Scene numbers in the request are zero-based, unlike those on the
// command line and in the labels.
hostsim::Picture renderSheet(const SheetRequest& request) {
    const OperatorVariant& variant = *request.variant;
    const int w = request.cellWidth;
    const int h = request.cellHeight;
    const int steps = request.steps;
    const int first = request.scene.value_or(0);
    // A requested scene makes first and last equal, which leaves one row.
    const int last = request.scene.value_or(variant.sceneCount - 1);
    const int rows = last - first + 1;

    hostsim::Picture sheet;
    sheet.width = kMargin + steps * (w + kMargin);
    // The default cell of 192x144 with 5 steps gives a width of 4 + 5 * 196 = 984. Each row takes
    // 22 + 144 + 4 = 170 pixels below the 15 of the title, so 3 rows make a height of 525.
    sheet.height = kMargin + kLabelBand + rows * (kRowBand + h + kMargin);
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height, kSheetGround);
    drawText(sheet, kMargin, kMargin,
             app::commandName(variant) + "  " + std::to_string(sheetFieldCount(steps)) + " FIELDS, A TO B", kInk);

    app::SessionInputs inputs;
    // Both pictures are requested at the cell size, which is also the session's size; the flag
    // tells picture A (false) from B (true).
    inputs.a = std::make_unique<app::media::PictureClip>(previewPicture(request.a, false, w, h));
    inputs.b = std::make_unique<app::media::PictureClip>(previewPicture(request.b, true, w, h));
    inputs.width = w;
    inputs.height = h;
    app::Session session(variant, std::move(inputs));
    const uint32_t fields = static_cast<uint32_t>(sheetFieldCount(steps));
    const bool twoScenes = variant.pipeline.passes == PassRule::twoScenes;
    const std::vector<std::string> names = app::sceneNames(variant);

    for (int scene = first; scene <= last; ++scene) {
        // Wraps round, so the last scene is paired with scene 0. One-scene operators compute the
        // number too but do not use it.
        const int second = request.secondScene.value_or((scene + 1) % variant.sceneCount);
        // A copy per row, because the request is const and the scene numbers must replace any
        // already in its settings.
        app::SessionSettings settings = request.settings;
        settings.words[Setting::sceneNumber] = static_cast<uint32_t>(scene);
        if (twoScenes) settings.words[Setting::secondSceneNumber] = static_cast<uint32_t>(second);
        session.apply(settings);
        session.initialise(fields);
        // With the default cell, row 0 starts at 15 and row 1 at 185. In row 0 the scene names are
        // drawn at 16, the cell labels at 27 and the fields from 37 to 180.
        const int top = kMargin + kLabelBand + (scene - first) * (kRowBand + h + kMargin);
        drawText(sheet, kMargin, top + 1, rowLabel(request, names, scene, second), kInk);
        for (int step = 0; step < steps; ++step) {
            const int left = kMargin + step * (w + kMargin);
            drawText(sheet, left, top + kLabelBand + 1,
                     sceneLabel(request, scene, second) + " P" + progressText(step, steps), kInk);
            // Step 3 shows field 30. The result is held by reference, so its pixels are copied
            // into the sheet before the session is asked for another field.
            const hostsim::Picture& field = session.renderField(fields, static_cast<uint32_t>(step * kFieldsPerStep));
            copyCell(sheet, field, left, top + kRowBand);
        }
        session.release();
    }
    return sheet;
}

// Returns 0 for help or a written sheet; failures leave as UsageError or RunError for the caller
// to report.
int sheetCommand(int argc, char** argv) {
    const ParsedSheet parsed = parseSheetArguments(argc, argv);
    if (parsed.help) {
        printUsage();
        return 0;
    }
    // Like vyn render: the sheet's own missing folder is made (before the
    // rendering, so that a wrong path fails at once) when the one above it
    // exists, and taken back when no sheet is written.
    std::vector<std::string> created;
    std::string why;
    if (!vyn::app::media::makeParentDirectories(parsed.output, created, why)) throw app::RunError(why);
    try {
        // The whole sheet is rendered before writePng is called, so a rendering failure does not
        // touch an existing output file.
        const hostsim::Picture sheet = renderSheet(parsed.request);
        if (!vyn::app::media::writePng(parsed.output, sheet, why)) throw app::RunError(why);
    } catch (...) {
        vyn::app::media::removeCreatedDirectories(created);
        // Rethrows the same exception, so the caller still sees its original type and message
        // after the folders are taken back.
        throw;
    }
    return 0;
}

} // namespace vyn::tools
