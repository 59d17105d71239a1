// scene_source.cpp - compiling scene sources into scene entries and objects.
//
// The compiler walks the source's lines once, statement by statement. A
// `repeat` block is walked once per cell with the cell's values defined and
// the cell's suffix added to the names it defines. Object references of the
// entries are resolved at the end, so an entry may come before its object.
#include "tools/scene_source.h"

#include "engine/anim/placement.h"
#include "tools/geometry.h"
#include "tools/source_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>
#include <set>

namespace vyn::tools {

namespace {

// Turns scene source text into a table of entries and a list of object meshes in memory, or stops
// at the first error and reports its file and line. compileScene takes off the title line and
// gives the remaining lines to Compiler, which sends primitive lines through Options to the build
// functions and track lines to parseKey. The names in names_ are shared by every expression and
// change as the walk proceeds, so the order of the statements matters. finish must come after the
// walk: it puts the rest cards first, links entries to objects, and then checks sizes and motion.
// In model space x grows toward the screen's left, y upward and z away from the viewer.
constexpr double kFrameWidth = 2.88; // a picture quad of this size fills the frame at rest
constexpr double kFrameHeight = 2.304;

// How much further than placement's own 3.212 an object at rest sits. A quad
// of kFrameWidth x kFrameHeight there projects onto the frame with an
// overhang of 3.2e-7 of the frame's width and 3.0e-7 of its height on each
// side: far enough past the last column and row that the span and row rules
// reach them at every size up to 3840 x 2160 (a pixel is drawn when its
// sampling point, one pixel right and down of its corner, lies inside), and
// close enough that each pixel reads its own texel within 0.0013 of a texel
// at 3840 x 2160. The overhang on the left and the top lies within 0.1 pixel
// of the frame's edge, where the rasteriser moves the corners onto the edge.
// Positions at the edges, x = +-1.44, sit on one of placement's snap values,
// so snapping keeps them where they are; y = +-1.152 is none.
constexpr double kRestShift = 0.01521072443574667;
// Sources read this value as D. At this depth a quad edge at x = 1.44 projects to 0.8 x 1.44 x
// 1.4007 / 3.2272107 = 0.5000003 of the frame's width from the centre, just past the edge.
constexpr double kRestDepth = 3.212 + kRestShift;

// The shortest appearance of a rest card: it is at rest for scene times
// below this (its first field) or at exactly the end of the scene (its
// last), and folded away to a point otherwise.
constexpr float kRestCardInstant = 1e-5f;

// The default for `thickness`. buildSheetSides places the two sides with it and buildPrimitive
// derives the face offset from it, so both must use the same default.
constexpr double kSheetThickness = 0.01;

// How far a rest card's rim reaches past the frame, as a share of the frame.
constexpr double kRimShare = 0.1;

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// above 127 may have.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Option words of a primitive line: "size 2 1 cols 4 at 0 0 1 facing back".
struct OptionSpec {
    const char* keyword;
    // 0 without isWord makes a bare flag such as `header`. Its stored list is empty, so ask for it
    // with has() and not with number().
    int numbers; // how many numeric values follow
    bool isWord; // one word follows instead (facing front, turn x, ...)
};

// Reads all options of one line in the constructor and answers typed questions afterwards. Numbers
// are evaluated at once, while words stay as written until word() or surface() checks them. It
// keeps a pointer to the names, so an Options must not outlive them, and a surface expression sees
// their values at the time of the call.
class Options {
public:
    // `first` is the index of the first option token: 1 for primitives and repeat, 2 for an object
    // line, whose token 1 is the object's name.
    Options(const SourceLine& line, size_t first, std::initializer_list<OptionSpec> specs, const Names& names)
        : names_(&names) {
        const std::string& what = line.tokens[0];
        for (size_t k = first; k < line.tokens.size();) {
            const std::string& key = line.tokens[k];
            auto spec = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return key == s.keyword; });
            if (spec == specs.end()) throw SourceError(line.number, "unknown keyword '" + key + "' for " + what);
            if (numbers_.count(key) || words_.count(key)) throw SourceError(line.number, "'" + key + "' given twice");
            int count = spec->isWord ? 1 : spec->numbers;
            // The last value sits at k + count, which must be a valid index. In `quad size 2` the
            // keyword is at 1 and 1 + 2 = 3 is not below the 3 tokens, so the line is refused;
            // `quad size 2 1` has 4 tokens and passes.
            if (k + static_cast<size_t>(count) >= line.tokens.size() && count > 0)
                throw SourceError(line.number, "'" + key + "' needs " + std::to_string(count) +
                                                   (spec->isWord ? " word" : " value") + (count == 1 ? "" : "s"));
            if (spec->isWord) {
                words_[key] = line.tokens[k + 1];
            } else {
                std::vector<double> values;
                for (int i = 1; i <= count; ++i)
                    values.push_back(evaluateExpression(line.tokens[k + i], names, line.number));
                numbers_[key] = values;
            }
            k += 1 + count;
        }
        line_ = line.number;
    }

    bool has(const std::string& key) const { return numbers_.count(key) || words_.count(key); }

    // A list given in the source has exactly the length its OptionSpec demands, so callers index
    // it without a check. The fallback must have that same length.
    std::vector<double> numbers(const std::string& key, std::vector<double> fallback) const {
        auto found = numbers_.find(key);
        return found == numbers_.end() ? fallback : found->second;
    }
    double number(const std::string& key, double fallback) const { return numbers(key, {fallback})[0]; }

    // A whole count within min..max.
    int count(const std::string& key, int fallback, int min, int max) const {
        // NaN fails the comparison with its own floor and infinity fails the range, so the cast
        // below sees just whole numbers within min..max.
        double value = number(key, fallback);
        if (value != std::floor(value) || value < min || value > max)
            throw SourceError(line_, "'" + key + "' must be a whole number from " + std::to_string(min) + " to " +
                                         std::to_string(max));
        return static_cast<int>(value);
    }

    double positive(const std::string& key, double fallback) const {
        double value = number(key, fallback);
        // Written as a negation so that NaN is refused as well.
        if (!(value > 0)) throw SourceError(line_, "'" + key + "' must be greater than 0");
        return value;
    }

    std::string word(const std::string& key, const std::string& fallback,
                     std::initializer_list<const char*> allowed) const {
        // The fallback is returned without being compared with the allowed words; the check
        // applies to what the source says.
        auto found = words_.find(key);
        if (found == words_.end()) return fallback;
        for (const char* a : allowed)
            if (found->second == a) return found->second;
        std::string list;
        for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
        throw SourceError(line_, "'" + key + "' must be one of " + list + ", not '" + found->second + "'");
    }

    // A surface number, or "none" for a side left out (-1).
    int surface(const std::string& key, int fallback) const {
        // Surfaces are declared as words so that `none` can be written. Any other word is
        // evaluated as an expression here, which lets a name defined by `set` stand for a surface
        // number.
        auto found = words_.find(key);
        if (found == words_.end()) return fallback;
        if (found->second == "none") return -1;
        double value = evaluateExpression(found->second, *names_, line_);
        if (value != std::floor(value) || value < 0 || value > 9)
            throw SourceError(line_, "'" + key + "' must be a surface from 0 to 9 or none");
        return static_cast<int>(value);
    }

    UvRect uv(const std::string& key, UvRect fallback) const {
        auto found = numbers_.find(key);
        if (found == numbers_.end()) return fallback;
        return {found->second[0], found->second[1], found->second[2], found->second[3]};
    }

    Vec3 vec(const std::string& key) const {
        auto v = numbers(key, {0, 0, 0});
        return {v[0], v[1], v[2]};
    }

private:
    std::map<std::string, std::vector<double>> numbers_;
    std::map<std::string, std::string> words_;
    const Names* names_;
    int line_ = 0;
};

// Words other than the five tested give front. Callers pass words already checked against
// kSideWords, so a side added to that list needs a line here too, or it would silently build a
// front.
Side parseSide(const std::string& word) {
    if (word == "back") return Side::back;
    if (word == "left") return Side::left;
    if (word == "right") return Side::right;
    if (word == "top") return Side::top;
    if (word == "bottom") return Side::bottom;
    return Side::front;
}

constexpr std::initializer_list<const char*> kSideWords = {"front", "back", "left", "right", "top", "bottom"};

// ---- primitives -----------------------------------------------------------

void buildQuad(ObjectBuilder& b, const Options& o) {
    // With no options this is a single rectangle of the frame's size centred on the object's
    // origin, facing the viewer.
    auto size = o.numbers("size", {kFrameWidth, kFrameHeight});
    SideFrame f = sideFrame(parseSide(o.word("facing", "front", kSideWords)));
    b.addRectangle(o.vec("at"), f.right, f.up, size[0], size[1], o.count("cols", 1, 1, 200), o.count("rows", 1, 1, 200),
                   o.surface("surface", 1), o.uv("uv", {}));
}

// Divides the rectangle into equal cells and takes half the gap off every side of each. The
// texture rectangle shrinks with the tile, so the picture keeps its scale and merely loses the
// strips under the gaps. With width 2.88, 4 columns and gap 0.02 a cell is 0.72 wide and its tile
// 0.70; for u from 0 to 1 the first tile shows 0.01 / 2.88 = 0.0035 to 0.71 / 2.88 = 0.2465.
void buildTiles(ObjectBuilder& b, const Options& o) {
    auto size = o.numbers("size", {kFrameWidth, kFrameHeight});
    int cols = o.count("cols", 1, 1, 200), rows = o.count("rows", 1, 1, 200);
    double gap = o.number("gap", 0.02);
    double w = size[0] / cols, h = size[1] / rows;
    if (!(w - gap > 0 && h - gap > 0)) throw SourceError(0, "the gap leaves no tile");
    SideFrame f = sideFrame(parseSide(o.word("facing", "front", kSideWords)));
    UvRect uv = o.uv("uv", {});
    // The corner is found along the side's own right and up directions, so column 0 and row 0 are
    // the top left as seen by someone looking at that side.
    Vec3 topLeft = o.vec("at") - f.right * (size[0] / 2) + f.up * (size[1] / 2);
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            Vec3 centre = topLeft + f.right * (w * (i + 0.5)) - f.up * (h * (j + 0.5));
            double du = (uv.u1 - uv.u0) / size[0], dv = (uv.v1 - uv.v0) / size[1];
            UvRect cell{uv.u0 + du * (w * i + gap / 2), uv.v0 + dv * (h * j + gap / 2),
                        uv.u0 + du * (w * (i + 1) - gap / 2), uv.v0 + dv * (h * (j + 1) - gap / 2)};
            b.addRectangle(centre, f.right, f.up, w - gap, h - gap, 1, 1, o.surface("surface", 1), cell);
        }
    }
}

// Each side is a separate rectangle pushed out from the centre by half the box's size, with its
// own surface and texture rectangle. Sides take surface 0 unless told otherwise. The default depth
// equals the frame's width, so the left and right sides have the size of the front.
void buildBox(ObjectBuilder& b, const Options& o) {
    auto size = o.numbers("size", {kFrameWidth, kFrameHeight, kFrameWidth});
    int divisions = o.count("divisions", 1, 1, 50);
    Vec3 at = o.vec("at");
    struct SideSize {
        Side side;
        const char* key;
        Vec3 offset;
        double width, height;
    };
    double hx = size[0] / 2, hy = size[1] / 2, hz = size[2] / 2;
    // Left lies at +hx because larger x is further left on the screen. Left and right take the
    // box's depth as their width, top and bottom take it as their height.
    const SideSize sides[] = {
        {Side::front, "front", {0, 0, -hz}, size[0], size[1]}, {Side::back, "back", {0, 0, hz}, size[0], size[1]},
        {Side::left, "left", {hx, 0, 0}, size[2], size[1]},    {Side::right, "right", {-hx, 0, 0}, size[2], size[1]},
        {Side::top, "top", {0, hy, 0}, size[0], size[2]},      {Side::bottom, "bottom", {0, -hy, 0}, size[0], size[2]},
    };
    for (const SideSize& s : sides) {
        int surface = o.surface(s.key, 0);
        // `none` arrives as -1 and leaves the side out, which gives an open box.
        if (surface < 0) continue;
        SideFrame f = sideFrame(s.side);
        b.addRectangle(at + s.offset, f.right, f.up, s.width, s.height, divisions, divisions, surface,
                       o.uv(std::string("uv") + s.key, {}));
    }
}

// The two sides of a thin sheet: front at -thickness/2 facing the viewer,
// back at +thickness/2 facing away, its picture upright once the sheet has
// turned about the axis named by `turn`. Returns the first point of the back.
// (Either side, once turned to the viewer, lies thickness/2 in front of the
// sheet's middle: entries of an object with a sheet sit that much further
// away, see faceOffset.)
int buildSheetSides(ObjectBuilder& b, const Options& o) {
    auto size = o.numbers("size", {kFrameWidth, kFrameHeight});
    int cols = o.count("cols", 1, 1, 200), rows = o.count("rows", 1, 1, 200);
    double thickness = o.positive("thickness", kSheetThickness);
    Vec3 at = o.vec("at");
    UvRect uv = o.uv("uv", {});
    SideFrame front = sideFrame(Side::front);
    b.addRectangle(at + Vec3{0, 0, -thickness / 2}, front.right, front.up, size[0], size[1], cols, rows,
                   o.surface("front", 1), uv);
    // `right` and `up` are the directions the picture has before the turn. A half turn about x
    // keeps x and reverses y, so the back for `turn x` starts with up = (0, -1, 0) and ends
    // upright, while its right stays at -x, the screen's right.
    SideFrame back = o.word("turn", "y", {"x", "y"}) == "y" ? sideFrame(Side::back) : SideFrame{{-1, 0, 0}, {0, -1, 0}};
    int firstBack = static_cast<int>(b.points().size());
    // Without `backuv` the back shows the same part of its picture as the front.
    b.addRectangle(at + Vec3{0, 0, thickness / 2}, back.right, back.up, size[0], size[1], cols, rows,
                   o.surface("back", 2), o.uv("backuv", uv));
    return firstBack;
}

void buildSheet(ObjectBuilder& b, const Options& o) { buildSheetSides(b, o); }

// A sheet whose part near one edge (or corner) rolls up toward the viewer
// around a cylinder: `curl RADIUS ANGLE` rolls the last RADIUS x ANGLE of the
// sheet through ANGLE radians.
void buildPage(ObjectBuilder& b, const Options& o) {
    // Taken before the sides are added, so that the curl bends this page's points and leaves
    // earlier primitives of the same object alone.
    int firstPoint = static_cast<int>(b.points().size());
    buildSheetSides(b, o);
    auto curl = o.numbers("curl", {0.4, std::numbers::pi / 2});
    double radius = curl[0], angle = curl[1];
    if (!(radius > 0)) throw SourceError(0, "the curl radius must be greater than 0");
    std::string edge =
        o.word("edge", "right", {"left", "right", "top", "bottom", "topleft", "topright", "bottomleft", "bottomright"});
    // Direction toward the curling edge, in model x/y (screen right is -x).
    double dx = 0, dy = 0;
    // Corner words contain two edge words, so both tests apply: `topleft` gives (1, 1), which the
    // division by its length turns into (0.707, 0.707).
    if (edge.find("left") != std::string::npos) dx = 1;
    if (edge.find("right") != std::string::npos) dx = -1;
    if (edge.find("top") != std::string::npos) dy = 1;
    if (edge.find("bottom") != std::string::npos) dy = -1;
    double length = std::sqrt(dx * dx + dy * dy);
    dx /= length;
    dy /= length;
    Vec3 at = o.vec("at");
    auto& points = b.points();
    double far = -1e30;
    // Finds how far the page reaches toward the curling edge. The roll is measured back from
    // there: a page 2.88 wide, curled at its right edge with radius 0.4 and angle 1.5708, has far
    // = 1.44 and starts to bend at 1.44 - 0.628 = 0.812.
    for (size_t k = firstPoint; k < points.size(); ++k)
        far = std::max(far, (points[k].x - at.x) * dx + (points[k].y - at.y) * dy);
    double start = far - radius * angle;
    for (size_t k = firstPoint; k < points.size(); ++k) {
        Vec3& p = points[k];
        double a = (p.x - at.x) * dx + (p.y - at.y) * dy;
        // Points before the bend stay flat. Just the grid points are moved, so a page needs enough
        // `cols` or `rows` across the curl to look round.
        if (a <= start) continue;
        // The distance past the start becomes arc length on the cylinder, so the middle surface is
        // rolled and not stretched. In the example above the edge has phi = 1.5708 and ends at
        // 0.812 + 0.4 = 1.212 along the page.
        double phi = (a - start) / radius;
        double d = p.z - at.z; // signed offset of the side from the middle surface
        // The cylinder's axis lies one radius in front of the sheet, so a point's distance from
        // the axis is radius + d. The front has a negative d and runs on the inside of the roll,
        // the back on the outside, which keeps the thickness constant.
        double along = start + (radius + d) * std::sin(phi);
        p.x += dx * (along - a);
        p.y += dy * (along - a);
        // The height above the flat sheet, toward smaller z. At phi = 0 this is at.z + d, the
        // point's old depth, so the bend joins the flat part without a step.
        p.z = at.z - radius * (1 - std::cos(phi)) + d * std::cos(phi);
    }
}

// Builds the wall as a strip of flat segments and, if `caps` names a surface, closes both ends
// with a fan around the axis. An arc below a full turn is centred on the side facing the viewer.
void buildCylinder(ObjectBuilder& b, const Options& o) {
    double radius = o.positive("radius", 1.0);
    double height = o.positive("height", kFrameHeight);
    int segments = o.count("segments", 24, 3, 400);
    double arc = o.number("arc", 2 * std::numbers::pi);
    int surface = o.surface("surface", 1);
    int caps = o.surface("caps", -1);
    bool alongX = o.word("axis", "y", {"x", "y"}) == "x";
    UvRect uv = o.uv("uv", {});
    Vec3 at = o.vec("at");
    // Angle 0 is the side facing the viewer (-z); the angle grows toward
    // screen right (-x), so u grows to the right as the picture is seen.
    auto place = [&](double angle, double h) {
        Vec3 radial{-std::sin(angle) * radius, 0, -std::cos(angle) * radius};
        // Angles that grow toward screen right on an upright cylinder grow toward the top here: a
        // quarter turn gives radial.x = -radius and thus y = +radius.
        if (alongX) return at + Vec3{h, -radial.x, radial.z}; // turn the y axis onto x
        return at + Vec3{radial.x, h, radial.z};
    };
    // Subtracting the centre leaves the direction away from the axis. Its length is the radius,
    // not 1.
    auto outward = [&](double angle) { return place(angle, 0) - at; };
    double start = -arc / 2;
    int first = static_cast<int>(b.points().size());
    // Runs one step past the last segment, so 24 segments make 25 pairs of points. On a full
    // circle the last pair coincides with the first but is stored separately. The wall and the
    // caps rely on each pair being stored top first, then bottom.
    for (int s = 0; s <= segments; ++s) {
        double angle = start + arc * s / segments;
        b.addPoint(place(angle, height / 2));
        b.addPoint(place(angle, -height / 2));
    }
    for (int s = 0; s < segments; ++s) {
        // Pairs are two indices apart, so segment s uses first + 2s to first + 2s + 3.
        int top0 = first + 2 * s, bottom0 = top0 + 1, top1 = top0 + 2, bottom1 = top0 + 3;
        double u0 = uv.u0 + (uv.u1 - uv.u0) * s / segments, u1 = uv.u0 + (uv.u1 - uv.u0) * (s + 1) / segments;
        // Taken at the middle of the segment, the direction fits the flat face between its two
        // edges.
        Vec3 out = outward(start + arc * (s + 0.5) / segments);
        b.addTriangle(top0, top1, bottom1, out, surface, {u0, uv.v0, u1, uv.v0, u1, uv.v1});
        b.addTriangle(top0, bottom1, bottom0, out, surface, {u0, uv.v0, u1, uv.v1, u0, uv.v1});
    }
    if (caps >= 0) {
        Vec3 axis = alongX ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        for (int end = 0; end < 2; ++end) {
            double h = end == 0 ? height / 2 : -height / 2;
            int centre = b.addPoint(at + axis * h);
            for (int s = 0; s < segments; ++s) {
                // Adding `end` picks the top ring for 0 and the bottom ring for 1. The caps reuse
                // the wall's points and add one centre point each.
                int p0 = first + 2 * s + end, p1 = p0 + 2;
                b.addTriangle(centre, p0, p1, axis * (end == 0 ? 1 : -1), caps, {0.5, 0.5, 0, 0, 1, 0});
            }
        }
    }
}

// ---- keys -----------------------------------------------------------------

const char* const kTrackNames[kTrackCount] = {"positionX", "positionY", "positionZ",    "rotationY",
                                              "rotationX", "rotationZ", "objectScaleX", "objectScaleY"};

// The position in kTrackNames is the track's index in SceneEntry, which constants such as
// kPositionZ also address, so the names must stay in that order. The comparison is case-sensitive;
// -1 means the word is no track name.
int trackIndex(const std::string& word) {
    for (int k = 0; k < kTrackCount; ++k)
        if (word == kTrackNames[k]) return k;
    return -1;
}

// An entry as read from the source, kept until finish can look up its object. Exactly one of
// objectName, path and null says what it refers to; the suffix matters for objectName alone.
struct PendingEntry {
    int line = 0;
    std::string objectName; // before resolution; empty for NULL or a path
    std::string suffix;     // cell suffix of the repeat it came from
    std::string path;       // the stored name when given as `entry path ...`
    bool null = false;
    SceneEntry entry{};
    // The source line of each key, indexed like entry.tracks and their keys, so that
    // checkBezierHandles can name the right line after the whole block has been read.
    int keyLines[kTrackCount][kMaxKeys] = {};
};

// Keys are stored in single precision. A value such as 1e39 is finite as a double but not as a
// float, so the test is made after the conversion.
float keyFloat(double value, int line, const char* what) {
    float f = static_cast<float>(value);
    if (!std::isfinite(f)) throw SourceError(line, std::string(what) + " does not fit a single-precision float");
    return f;
}

// Appends one key to its track. Keys must come in time order and start at 0. Two keys at the same
// time are accepted, which allows a jump in value.
void parseKey(const SourceLine& line, int track, PendingEntry& pending, const Names& names) {
    const auto& t = line.tokens;
    if (t.size() < 3) throw SourceError(line.number, "a key needs a time and a value: " + t[0] + " TIME VALUE [kind]");
    Track& tr = pending.entry.tracks[track];
    // Checked before anything is stored, because the new key is written at index keyCount of a
    // fixed array.
    if (tr.keyCount >= kMaxKeys)
        throw SourceError(line.number, "track " + t[0] + " has more than " + std::to_string(kMaxKeys) + " keys");
    auto num = [&](size_t k) { return evaluateExpression(t[k], names, line.number); };
    Keyframe key{};
    key.time = keyFloat(num(1), line.number, "the time");
    key.value = keyFloat(num(2), line.number, "the value");
    // The comparison uses the narrowed float. T is the same float widened to double, so a key
    // written at T comes back exactly equal to kSceneEndTime and is accepted.
    if (key.time < 0.0f || key.time > kSceneEndTime)
        throw SourceError(line.number, "key time " + t[1] + " lies outside the scene's time 0 .. 16.666666");
    if (tr.keyCount == 0 && key.time != 0.0f)
        throw SourceError(line.number, "the first key of track " + t[0] + " must be at time 0");
    if (tr.keyCount > 0 && key.time < tr.keys[tr.keyCount - 1].time)
        throw SourceError(line.number, "key time " + t[1] + " is earlier than the previous key of " + t[0]);

    std::string kind = t.size() > 3 ? t[3] : "tcb";
    std::vector<double> params;
    for (size_t k = 4; k < t.size(); ++k) params.push_back(num(k));
    auto need = [&](size_t min, size_t max, const char* form) {
        if (params.size() < min || params.size() > max)
            throw SourceError(line.number, "kind " + kind + " takes " + form);
    };
    // The fallback serves kinds whose parameters may be left out. For `tangents` and `bezier`
    // need() has already demanded the full number.
    auto param = [&](size_t k, double fallback) {
        return k < params.size() ? keyFloat(params[k], line.number, "a parameter") : static_cast<float>(fallback);
    };
    // `ease` is tcb with a default tension of 1 instead of 0; `ease 0.5` and `tcb 0.5` give the
    // same key.
    if (kind == "tcb" || kind == "ease") {
        need(0, 3, "up to three values: tension continuity bias");
        key.interpolation = kInterpolationTcb;
        key.tensionOrInHandleTime = param(0, kind == "ease" ? 1.0 : 0.0);
        key.continuityOrInHandleValue = param(1, 0);
        key.biasOrOutHandleTime = param(2, 0);
    } else if (kind == "tangents" || kind == "tangents2") {
        need(2, 2, "two values: in-tangent out-tangent");
        key.interpolation = kind == "tangents" ? kInterpolationTangents1 : kInterpolationTangents2;
        key.inTangentOrOutHandleValue = param(0, 0);
        key.outTangent = param(1, 0);
    } else if (kind == "linear" || kind == "constant") {
        need(0, 0, "no values");
        key.interpolation = kind == "linear" ? kInterpolationLinear : kInterpolationConstant;
    } else if (kind == "bezier") {
        // The fields are shared between the kinds: the one that holds the tension of a tcb key
        // holds the in-handle's time here, and the in-tangent's field holds the out-handle's
        // value.
        need(4, 4, "four values: in-time in-value out-time out-value (handles relative to the key)");
        key.interpolation = kInterpolationBezier;
        key.tensionOrInHandleTime = param(0, 0);
        key.continuityOrInHandleValue = param(1, 0);
        key.biasOrOutHandleTime = param(2, 0);
        key.inTangentOrOutHandleValue = param(3, 0);
        // Handle times are relative to the key, so an in-handle must be zero or negative and an
        // out-handle zero or positive.
        if (key.tensionOrInHandleTime > 0.0f || key.biasOrOutHandleTime < 0.0f)
            throw SourceError(line.number, "a bezier in-handle points back in time and an out-handle forward");
    } else {
        throw SourceError(line.number, "unknown key kind '" + kind +
                                           "' (tcb, ease, tangents, tangents2, linear, "
                                           "constant, bezier)");
    }
    pending.keyLines[track][tr.keyCount] = line.number;
    tr.keys[tr.keyCount++] = key;
}

// A Bezier segment is searched for the time on its curve; its handles must
// stay within the segment so that the curve's time runs forward.
void checkBezierHandles(const PendingEntry& pending) {
    for (int k = 0; k < kTrackCount; ++k) {
        const Track& tr = pending.entry.tracks[k];
        for (int i = 1; i < tr.keyCount; ++i) {
            const Keyframe& a = tr.keys[i - 1];
            const Keyframe& b = tr.keys[i];
            // A segment takes its kind from the key that ends it. The start key adds its
            // out-handle just when it is a bezier key itself; otherwise the curve leaves straight
            // from the key's time.
            if (b.interpolation != kInterpolationBezier) continue;
            float x1 = a.interpolation == kInterpolationBezier ? a.time + a.biasOrOutHandleTime : a.time;
            float x2 = b.time + b.tensionOrInHandleTime;
            // Each handle may reach as far as the opposite key. With keys at 0 and 10, an in-time
            // of -12 puts x2 at -2, before the segment begins, and is refused.
            if (x1 > b.time || x2 < a.time)
                throw SourceError(pending.keyLines[k][i],
                                  "the bezier handles of this segment reach beyond its keys (times " +
                                      std::to_string(a.time) + " to " + std::to_string(b.time) + ")");
        }
    }
}

// positionZ in a source is measured from the rest depth: 0 puts the object's
// picture (a sheet's near side) exactly at rest. The stored track is what
// placement adds to its own 3.212.
void measureDepthFromRest(SceneEntry& entry, double faceOffset) {
    // Runs after setDefaultKeys, so an entry without positionZ keys has its default key shifted as
    // well. The change is made in place and would add up if it were applied twice to one entry.
    Track& tr = entry.tracks[kPositionZ];
    for (int k = 0; k < tr.keyCount; ++k)
        tr.keys[k].value = static_cast<float>(static_cast<double>(tr.keys[k].value) - kRestShift - faceOffset);
}

void setDefaultKeys(SceneEntry& entry) {
    // Gives each track without keys one key at time 0: 1 for the two scales and 0 for the rest,
    // which leaves the object at its own size, unturned and centred. Tracks that have keys are
    // untouched, so a rest card keeps its own scale keys.
    for (int k = 0; k < kTrackCount; ++k) {
        Track& tr = entry.tracks[k];
        if (tr.keyCount > 0) continue;
        tr.keyCount = 1;
        tr.keys[0].value = (k == kObjectScaleX || k == kObjectScaleY) ? 1.0f : 0.0f;
        tr.keys[0].time = 0.0f;
        tr.keys[0].interpolation = kInterpolationLinear;
    }
}

// ---- the compiler -----------------------------------------------------------

struct PendingObject {
    // The line of the `object` or `rest` statement, used for errors and warnings that come up in
    // finish, long after the line was read.
    int line = 0;
    ObjectBuilder builder;
    int recordLength = 480;
    bool withHeader = false;
    // How far in front of the object's middle its pictures lie when turned
    // to the viewer: half the thickness of its thickest sheet or page, else 0.
    double faceOffset = 0;
};

// Holds everything collected from one source. Use a fresh Compiler for each source: names, objects
// and entries build up in the members, and finish moves the rest entries out of theirs.
class Compiler {
public:
    Compiler(const std::string& sceneName) : sceneName_(sceneName) {
        names_["pi"] = std::numbers::pi;
        names_["T"] = static_cast<double>(kSceneEndTime);
        names_["W"] = kFrameWidth;
        names_["H"] = kFrameHeight;
        names_["D"] = kRestDepth;
    }

    void run(const std::vector<SourceLine>& lines, CompiledScene& out) {
        size_t k = 0;
        walk(lines, k, lines.size(), "");
        finish(out);
    }

private:
    // Walks the statements of lines [k, end).
    void walk(const std::vector<SourceLine>& lines, size_t& k, size_t end, const std::string& suffix) {
        // k is shared with the block readers. A plain statement advances it by one and a block
        // reader sets it just past the block's own `end`, so each branch must move it or throw.
        while (k < end) {
            const SourceLine& line = lines[k];
            const std::string& word = line.tokens[0];
            if (word == "set") {
                defineName(line);
                ++k;
            } else if (word == "object") {
                readObjectBlock(lines, k, end, suffix);
            } else if (word == "entry") {
                readEntryBlock(lines, k, end, suffix);
            } else if (word == "rest") {
                if (!suffix.empty())
                    throw SourceError(line.number, "a rest card belongs to the whole scene, not a repeat");
                readRestCard(line);
                ++k;
            } else if (word == "repeat") {
                // A non-empty suffix is the sign of being inside a repeat. An `if` passes its
                // suffix on, so a repeat or rest card hidden in an `if` within a repeat is refused
                // as well.
                if (!suffix.empty()) throw SourceError(line.number, "a repeat cannot hold another repeat");
                readRepeat(lines, k, end);
            } else if (word == "if") {
                size_t close = blockEnd(lines, k, end);
                expectBareEnd(lines[close]);
                if (line.tokens.size() != 2)
                    throw SourceError(line.number, "if VALUE (the block is used when VALUE is not 0)");
                size_t i = k + 1;
                // A block whose value is 0 is skipped without reading its statements; just its
                // nesting of blocks and ends has been checked. Names set inside a block that is
                // used stay defined after its `end`.
                if (evaluateExpression(line.tokens[1], names_, line.number) != 0.0) walk(lines, i, close, suffix);
                k = close + 1;
            } else if (word == "end") {
                throw SourceError(line.number, "'end' without a block to close");
            } else if (word == "name") {
                throw SourceError(line.number, "'name' gives the scene's name on the first line only");
            } else {
                throw SourceError(line.number, "unknown keyword '" + word + "'");
            }
        }
    }

    void defineName(const SourceLine& line) {
        if (line.tokens.size() != 3) throw SourceError(line.number, "set NAME VALUE");
        const std::string& name = line.tokens[1];
        if (!isName(name)) throw SourceError(line.number, "'" + name + "' is not a name");
        if (name == "pi" || name == "T" || name == "D" || name == "cell")
            throw SourceError(line.number, "'" + name + "' is a built-in name");
        // The expression is evaluated before the name is entered, so it sees the old value when a
        // name is set again, and a new name cannot refer to itself.
        names_[name] = evaluateExpression(line.tokens[2], names_, line.number);
    }

    // Index of the `end` closing the block that starts at k.
    static size_t blockEnd(const std::vector<SourceLine>& lines, size_t k, size_t end) {
        // Counts open blocks, starting with the one at k. For repeat, object, end, end the depth
        // runs 1, 2, 1, 0 and the fourth line is returned. Searching stops at `end`, so a block
        // cannot borrow the closing line of the one around it.
        int depth = 0;
        for (size_t i = k; i < end; ++i) {
            const std::string& w = lines[i].tokens[0];
            if (w == "object" || w == "entry" || w == "repeat" || w == "if") ++depth;
            if (w == "end" && --depth == 0) return i;
        }
        throw SourceError(lines[k].number, "'" + lines[k].tokens[0] + "' block without 'end'");
    }

    static void expectBareEnd(const SourceLine& line) {
        if (line.tokens.size() != 1) throw SourceError(line.number, "'end' takes nothing after it");
    }

    void readObjectBlock(const std::vector<SourceLine>& lines, size_t& k, size_t end, const std::string& suffix) {
        const SourceLine& head = lines[k];
        size_t close = blockEnd(lines, k, end);
        if (head.tokens.size() < 2 || !isName(head.tokens[1]))
            throw SourceError(head.number, "object NAME [record W] [header]");
        // Inside a repeat the cell is part of the name: `tile` in column 2 of row 0 becomes
        // tile_2_0, so each cell can define its own version without a clash.
        std::string name = head.tokens[1] + suffix;
        if (objects_.count(name)) throw SourceError(head.number, "object '" + name + "' is defined twice");
        PendingObject object;
        object.line = head.number;
        Options options(head, 2, {{"record", 1, false}, {"header", 0, false}}, names_);
        object.recordLength = options.count("record", 480, 24, 480);
        object.withHeader = options.has("header");
        for (size_t i = k + 1; i < close; ++i) {
            const SourceLine& line = lines[i];
            // One offset serves the whole object, so the thickest sheet or page decides. Flat
            // primitives, boxes and cylinders return 0.
            object.faceOffset = std::max(object.faceOffset, buildPrimitive(object.builder, line));
        }
        expectBareEnd(lines[close]);
        objects_[name] = std::move(object);
        // The map sorts by name, so this list keeps the order of definition in which finish writes
        // the objects.
        objectOrder_.push_back(name);
        k = close + 1;
    }

    // Builds one primitive; returns how far in front of the object's middle
    // its picture lies when turned to the viewer (half a sheet's thickness).
    double buildPrimitive(ObjectBuilder& b, const SourceLine& line) {
        const std::string& what = line.tokens[0];
        try {
            if (what == "quad") {
                buildQuad(b, Options(line, 1,
                                     {{"surface", 0, true},
                                      {"size", 2, false},
                                      {"cols", 1, false},
                                      {"rows", 1, false},
                                      {"at", 3, false},
                                      {"uv", 4, false},
                                      {"facing", 0, true}},
                                     names_));
            } else if (what == "tiles") {
                buildTiles(b, Options(line, 1,
                                      {{"surface", 0, true},
                                       {"size", 2, false},
                                       {"cols", 1, false},
                                       {"rows", 1, false},
                                       {"gap", 1, false},
                                       {"at", 3, false},
                                       {"uv", 4, false},
                                       {"facing", 0, true}},
                                      names_));
            } else if (what == "box") {
                buildBox(b, Options(line, 1,
                                    {{"size", 3, false},
                                     {"at", 3, false},
                                     {"divisions", 1, false},
                                     {"front", 0, true},
                                     {"back", 0, true},
                                     {"left", 0, true},
                                     {"right", 0, true},
                                     {"top", 0, true},
                                     {"bottom", 0, true},
                                     {"uvfront", 4, false},
                                     {"uvback", 4, false},
                                     {"uvleft", 4, false},
                                     {"uvright", 4, false},
                                     {"uvtop", 4, false},
                                     {"uvbottom", 4, false}},
                                    names_));
            } else if (what == "sheet" || what == "page") {
                // Sheets and pages share one option table, so the two page-only options are
                // refused by hand for a sheet.
                std::initializer_list<OptionSpec> sheetOptions = {
                    {"size", 2, false}, {"cols", 1, false},   {"rows", 1, false}, {"thickness", 1, false},
                    {"at", 3, false},   {"front", 0, true},   {"back", 0, true},  {"turn", 0, true},
                    {"uv", 4, false},   {"backuv", 4, false}, {"curl", 2, false}, {"edge", 0, true}};
                Options options(line, 1, sheetOptions, names_);
                if (what == "sheet") {
                    if (options.has("curl") || options.has("edge"))
                        throw SourceError(line.number, "curl and edge belong to a page, not a sheet");
                    buildSheet(b, options);
                } else {
                    buildPage(b, options);
                }
                return options.positive("thickness", kSheetThickness) / 2;
            } else if (what == "cylinder") {
                buildCylinder(b, Options(line, 1,
                                         {{"radius", 1, false},
                                          {"height", 1, false},
                                          {"segments", 1, false},
                                          {"arc", 1, false},
                                          {"surface", 0, true},
                                          {"caps", 0, true},
                                          {"axis", 0, true},
                                          {"at", 3, false},
                                          {"uv", 4, false}},
                                         names_));
            } else {
                throw SourceError(line.number, "unknown keyword '" + what +
                                                   "' in an object (quad, tiles, box, sheet, page, cylinder)");
            }
        } catch (const SourceError& e) {
            if (e.line() == 0) throw SourceError(line.number, e.what());
            throw;
        }
        return 0;
    }

    // Reads one entry and its keys but does not look for the object, which may be defined further
    // down. The limit tested here counts ordinary entries; finish tests again with the rest cards
    // included.
    void readEntryBlock(const std::vector<SourceLine>& lines, size_t& k, size_t end, const std::string& suffix) {
        const SourceLine& head = lines[k];
        size_t close = blockEnd(lines, k, end);
        if (entries_.size() >= static_cast<size_t>(kModelSlots))
            throw SourceError(head.number, "a scene holds at most " + std::to_string(kModelSlots) + " entries");
        PendingEntry pending;
        pending.line = head.number;
        pending.suffix = suffix;
        // Tested before the form with an object name, so NULL is read as the placeholder.
        if (head.tokens.size() == 2 && head.tokens[1] == kPlaceholderName) {
            pending.null = true;
        } else if (head.tokens.size() == 3 && head.tokens[1] == "path") {
            pending.path = head.tokens[2];
            // A name of the full array size is refused too, because the stored name needs room for
            // its closing zero.
            if (pending.path.size() >= static_cast<size_t>(kEntryNameSize))
                throw SourceError(head.number, "entry name of " + std::to_string(pending.path.size()) +
                                                   " characters; an entry name holds at most 255");
            if (pending.path.find_first_of("/\\") == std::string::npos)
                throw SourceError(head.number, "an entry path needs a '/' before the object's own name");
        } else if (head.tokens.size() == 2 && isName(head.tokens[1])) {
            pending.objectName = head.tokens[1];
        } else {
            throw SourceError(head.number, "entry OBJECT | entry NULL | entry path DIR/FILE");
        }
        for (size_t i = k + 1; i < close; ++i) {
            const SourceLine& line = lines[i];
            // A `set` inside an entry changes the names for the keys after it, and the value
            // remains after the entry's `end`.
            if (line.tokens[0] == "set") {
                defineName(line);
                continue;
            }
            int track = trackIndex(line.tokens[0]);
            if (track < 0)
                throw SourceError(line.number, "unknown keyword '" + line.tokens[0] +
                                                   "' in an entry (a track name: "
                                                   "positionX positionY positionZ rotationY rotationX rotationZ "
                                                   "objectScaleX objectScaleY)");
            parseKey(line, track, pending, names_);
        }
        expectBareEnd(lines[close]);
        checkBezierHandles(pending);
        // Filling the empty tracks here means that finish finds at least one key on every track.
        setDefaultKeys(pending.entry);
        entries_.push_back(std::move(pending));
        k = close + 1;
    }

    // `rest start S [rim]` / `rest end S [rim]`: a card of surface S at rest
    // that is there only at the start (time 0) or only at the end (time T) of
    // the scene. Its entry comes before every other, so that it is drawn
    // first and keeps its pixels against anything else at the rest depth.
    void readRestCard(const SourceLine& line) {
        const bool rim = line.tokens.size() == 4 && line.tokens[3] == "rim";
        if ((line.tokens.size() != 3 && !rim) || (line.tokens[1] != "start" && line.tokens[1] != "end"))
            throw SourceError(line.number, "rest start SURFACE [rim] | rest end SURFACE [rim]");
        const bool atStart = line.tokens[1] == "start";
        const std::string name = atStart ? "rest_start" : "rest_end";
        // The fixed object name doubles as the marker that this card exists. An object of that
        // name defined earlier in the source is refused by the same test.
        if (objects_.count(name))
            throw SourceError(line.number, "the scene has a rest card at its " + line.tokens[1] + " already");
        const double surfaceValue = evaluateExpression(line.tokens[2], names_, line.number);
        if (surfaceValue != std::floor(surfaceValue) || surfaceValue < 0 || surfaceValue > 9)
            throw SourceError(line.number, "the rest card's surface must be from 0 to 9");
        PendingObject object;
        object.line = line.number;
        SideFrame f = sideFrame(Side::front);
        object.builder.addRectangle({0, 0, 0}, f.right, f.up, kFrameWidth, kFrameHeight, 1, 1,
                                    static_cast<int>(surfaceValue), {});
        if (rim) addRestCardRim(object.builder, static_cast<int>(surfaceValue));
        objects_[name] = std::move(object);
        objectOrder_.push_back(name);

        PendingEntry pending;
        pending.line = line.number;
        pending.objectName = name;
        // Constant keys on both scales switch the card on or off. At the start the scale is 1 from
        // time 0 and 0 from 0.00001 on; at the end it is 0 from time 0 and 1 at kSceneEndTime. The
        // other tracks get their defaults, which leave the card at rest.
        for (const int track : {kObjectScaleX, kObjectScaleY}) {
            Track& tr = pending.entry.tracks[track];
            tr.keyCount = 2;
            tr.keys[0].time = 0.0f;
            tr.keys[0].value = atStart ? 1.0f : 0.0f;
            tr.keys[0].interpolation = kInterpolationConstant;
            tr.keys[1].time = atStart ? kRestCardInstant : kSceneEndTime;
            tr.keys[1].value = atStart ? 0.0f : 1.0f;
            tr.keys[1].interpolation = kInterpolationConstant;
        }
        setDefaultKeys(pending.entry);
        // Kept apart from entries_ so that a `rest` line may stand anywhere in the source and
        // still come first in the table.
        restEntries_.push_back(std::move(pending));
    }

    // A band around the card, outside the frame, that repeats the picture's
    // edge pixels: the main render never reaches it, but edge smoothing
    // samples the last column and row over a square that reaches half a
    // pixel past the frame, and there finds the picture's edge instead of
    // the background. Its texture coordinates stay a hair inside the
    // picture (2^-24 from 0 and 1), so that mirroring them never folds them.
    static void addRestCardRim(ObjectBuilder& b, int surface) {
        constexpr double kInside = 1.0 / 16777216.0;
        const double bandX = kFrameWidth * kRimShare, bandY = kFrameHeight * kRimShare;
        // The bands are 0.288 wide and 0.2304 high. Their centres lie half a band beyond the
        // card's edge, so midX = 1.44 + 0.144 = 1.584 and the rim ends at x = 1.728, touching the
        // card without overlapping it.
        const double midX = kFrameWidth / 2 + bandX / 2, midY = kFrameHeight / 2 + bandY / 2;
        SideFrame f = sideFrame(Side::front);
        // Columns from the screen's left (larger x) to its right, rows from the top.
        const double xs[3] = {midX, 0, -midX}, ys[3] = {midY, 0, -midY};
        const double widths[3] = {bandX, kFrameWidth, bandX}, heights[3] = {bandY, kFrameHeight, bandY};
        // An outer band has the same coordinate at both ends, which stretches the edge texel over
        // its whole width. The middle column and row run from 0 to 1 in step with the card, so the
        // rim continues the picture's edge.
        const double us[3][2] = {{kInside, kInside}, {0, 1}, {1 - kInside, 1 - kInside}};
        const double vs[3][2] = {{kInside, kInside}, {0, 1}, {1 - kInside, 1 - kInside}};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                if (row == 1 && col == 1) continue; // the card itself
                b.addRectangle({xs[col], ys[row], 0}, f.right, f.up, widths[col], heights[row], 1, 1, surface,
                               {us[col][0], vs[row][0], us[col][1], vs[row][1]});
            }
    }

    void readRepeat(const std::vector<SourceLine>& lines, size_t& k, size_t end) {
        const SourceLine& head = lines[k];
        size_t close = blockEnd(lines, k, end);
        expectBareEnd(lines[close]);
        Options options(head, 1, {{"cols", 1, false}, {"rows", 1, false}, {"width", 1, false}, {"height", 1, false}},
                        names_);
        int cols = options.count("cols", 1, 1, 40), rows = options.count("rows", 1, 1, 40);
        double width = options.positive("width", kFrameWidth), height = options.positive("height", kFrameHeight);
        // Each cell starts from this copy, so names set in one cell do not reach the next, and
        // none of them remain after the repeat.
        Names saved = names_;
        for (int row = 0; row < rows; ++row) {
            for (int col = 0; col < cols; ++col) {
                names_ = saved;
                double cw = width / cols, ch = height / rows;
                names_["col"] = col;
                names_["row"] = row;
                names_["cols"] = cols;
                names_["rows"] = rows;
                // Cells are numbered row by row: column 1 of row 2 in a grid 4 wide is cell 9.
                names_["cell"] = row * cols + col;
                names_["cw"] = cw;
                names_["ch"] = ch;
                // The centre of the cell in model space. For width 2.88 and 4 columns, cw is 0.72
                // and column 0 has cx = 1.44 - 0.36 = 1.08, on the screen's left.
                names_["cx"] = width / 2 - (col + 0.5) * cw; // larger x is further left
                names_["cy"] = height / 2 - (row + 0.5) * ch;
                // ua to ub and va to vb are the cell's share of the picture: column 0 of 4 covers
                // 0 to 0.25. The casts prevent integer division, which would give 0 for every
                // column.
                names_["ua"] = static_cast<double>(col) / cols;
                names_["ub"] = static_cast<double>(col + 1) / cols;
                names_["va"] = static_cast<double>(row) / rows;
                names_["vb"] = static_cast<double>(row + 1) / rows;
                size_t i = k + 1;
                // The walk starts again at the first line of the block for every cell, so its
                // expressions are evaluated anew with that cell's values.
                walk(lines, i, close, "_" + std::to_string(col) + "_" + std::to_string(row));
            }
        }
        names_ = saved;
        k = close + 1;
    }

    // Used both for the name stored in the entry and for the object's file, so the two agree.
    // Scene vyn4_03 and object Card_0_1 give vyn4_03_card_0_1.hlw.
    std::string objectFileName(const std::string& name) const { return lowerCase(sceneName_ + "_" + name) + ".hlw"; }

    void finish(CompiledScene& out) {
        std::set<std::string> used;
        // After this, entries_ has the order of the finished table. checkMotion depends on it when
        // it takes a line number from entries_ by table index.
        entries_.insert(entries_.begin(), std::make_move_iterator(restEntries_.begin()),
                        std::make_move_iterator(restEntries_.end()));
        // Ordinary entries were limited while reading, so an excess here means that there is at
        // least one rest card to blame. Its line is a plain integer and is still readable after
        // the move above.
        if (entries_.size() > static_cast<size_t>(kModelSlots))
            throw SourceError(restEntries_.front().line, "a scene holds at most " + std::to_string(kModelSlots) +
                                                             " entries, its rest cards included");
        for (PendingEntry& pending : entries_) {
            double faceOffset = 0;
            std::string stored;
            if (pending.null) {
                stored = kPlaceholderName;
            } else if (!pending.path.empty()) {
                stored = pending.path;
            } else {
                std::string name = pending.objectName + pending.suffix;
                // An entry in a repeat first looks for its own cell's object, then for one shared
                // by all cells. Entry `tile` in cell _2_0 uses tile_2_0 if that exists and `tile`
                // otherwise.
                if (pending.suffix.empty() || !objects_.count(name)) name = pending.objectName;
                if (!objects_.count(name))
                    throw SourceError(pending.line, "no object named '" + pending.objectName + "'");
                used.insert(name);
                stored = std::string(kEntryDirectory) + objectFileName(name);
                faceOffset = objects_[name].faceOffset;
            }
            // Path entries are shifted as well, with a face offset of 0, because the thickness of
            // an object outside this source is not known here.
            if (!pending.null) measureDepthFromRest(pending.entry, faceOffset);
            std::memcpy(pending.entry.name, stored.c_str(), stored.size() + 1);
            out.entries.push_back(pending.entry);
        }
        for (const std::string& name : objectOrder_) {
            PendingObject& object = objects_[name];
            std::string file = objectFileName(name);
            if (file.size() > kMaxObjectFileName)
                throw SourceError(object.line, "object file name '" + file + "' is longer than " +
                                                   std::to_string(kMaxObjectFileName) + " characters");
            if (!used.count(name))
                out.warnings.push_back(std::to_string(object.line) + ": warning: object '" + name +
                                       "' is not used by any entry");
            // Runs before the conversion, so an object with too many points or without faces stops
            // the compilation instead of being added to the output.
            checkObject(object, name, out.warnings);
            ObjectFile f;
            f.fileName = file;
            f.points = modelPoints(object.builder);
            f.faces = modelFaces(object.builder);
            f.recordLength = object.recordLength;
            f.withHeader = object.withHeader;
            out.objects.push_back(std::move(f));
        }
        // Comes last because it needs the final entries and the converted points of all objects.
        checkMotion(out);
    }

    // Places every entry at 201 times over the scene and warns when a point
    // comes within 0.01 of the viewer (the renderer then draws it at 0.01)
    // or goes beyond the depth buffer's 2000.
    void checkMotion(CompiledScene& out) const {
        std::vector<Model> models(out.entries.size());
        for (size_t e = 0; e < out.entries.size(); ++e) {
            std::string name = out.entries[e].name;
            // Entries outside the object directory, NULL among them, keep an empty model and are
            // skipped below. An entry whose file is not among this scene's objects is skipped in
            // the same way.
            if (name.rfind(kEntryDirectory, 0) != 0) continue;
            for (ObjectFile& o : out.objects) {
                if (name.substr(kEntryDirectory.size()) != o.fileName) continue;
                // The models borrow the arrays of out.objects, so that list must not change while
                // they are in use.
                models[e].points = o.points.data();
                models[e].faces = o.faces.data();
                models[e].pointCount = static_cast<int32_t>(o.points.size());
                models[e].faceCount = static_cast<int32_t>(o.faces.size());
            }
        }
        std::vector<SceneEntry> entries = out.entries;
        entries.emplace_back(); // the empty name that ends the table
        Scene scene;
        scene.entries = entries.data();
        scene.models = models.data();
        std::vector<Point3> world(kPointArraySize + 1);
        for (size_t e = 0; e < out.entries.size(); ++e) {
            if (models[e].empty()) continue;
            // Both ends are included: 200 steps of about 0.083 over the scene's 16.666666. A point
            // that leaves the range between two steps goes unnoticed.
            for (int step = 0; step <= 200; ++step) {
                scene.time = static_cast<float>(step) / 200.0f * kSceneEndTime;
                placeEntry(scene, static_cast<int>(e), world.data());
                // The test is negated so that a depth that is not a number counts as bad too.
                auto bad = std::find_if(world.begin(), world.begin() + models[e].pointCount,
                                        [](const Point3& p) { return !(p.z > 0.01 && p.z < 2000.0); });
                if (bad != world.begin() + models[e].pointCount) {
                    out.warnings.push_back(std::to_string(entries_[e].line) +
                                           ": warning: the object of this entry reaches z = " + std::to_string(bad->z) +
                                           " at time " + std::to_string(scene.time) +
                                           " (it must stay between 0.01 and 2000)");
                    // One warning per entry is enough; the time named is the first step at which
                    // it happens.
                    break;
                }
            }
        }
        scene.entries = nullptr; // the vectors own the tables
        scene.models = nullptr;
    }

    static void checkObject(const PendingObject& object, const std::string& name, std::vector<std::string>& warnings) {
        const auto& points = object.builder.points();
        if (points.size() > static_cast<size_t>(kMaxModelPoints))
            throw SourceError(object.line, "object '" + name + "' has " + std::to_string(points.size()) +
                                               " points; an object holds at most " + std::to_string(kMaxModelPoints));
        if (object.builder.triangles().empty()) throw SourceError(object.line, "object '" + name + "' has no faces");
        for (const Vec3& p : points) {
            // Compared after narrowing to float, the form in which the points are stored:
            // -1.00000001 is not -1 as a double but becomes exactly -1 as a float.
            ModelPoint m{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
            if (isTerminator(m))
                throw SourceError(object.line,
                                  "object '" + name + "' has a point at (-1, -1, -1), which ends a point list");
        }
        // Placement pulls x and y within 0.01 of 0.36 and 0.72 onto those
        // values; geometry that lies near them, but not on them, jumps.
        for (const Vec3& p : points) {
            for (double v : {p.x, p.y}) {
                for (double c : {0.36, 0.72}) {
                    // The limit of 1e-6 leaves room for float rounding, so 0.72 itself passes
                    // while 0.715, which is 0.005 off, gives a warning. The coordinates are the
                    // object's own, before any entry moves or scales it, and checking stops at the
                    // first hit.
                    double off = std::fabs(std::fabs(static_cast<float>(v)) - c);
                    if (off < 0.01 && off > 1e-6) {
                        warnings.push_back(std::to_string(object.line) + ": warning: object '" + name +
                                           "' has a coordinate " + std::to_string(v) + " within 0.01 of " +
                                           std::to_string(c) + ", which placement snaps");
                        return;
                    }
                }
            }
        }
    }

    std::string sceneName_;
    Names names_;
    // Keyed by the name with its cell suffix.
    std::map<std::string, PendingObject> objects_;
    std::vector<std::string> objectOrder_;
    std::vector<PendingEntry> entries_;
    std::vector<PendingEntry> restEntries_;
};

// The title line `name "TEXT"`, the first line of a source: TEXT is 1 to
// kMaxSceneTitle printable characters without '"'. Returns the text after
// that line (the line itself left empty, so line numbers stay).
std::string_view takeTitleLine(std::string_view text, std::string& title, std::string& blanked) {
    // Without a newline the whole text is the first line, since substr accepts npos as a length.
    const size_t newline = text.find('\n');
    std::string_view first = text.substr(0, newline);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t i = 0;
    while (i < first.size() && blank(first[i])) ++i;
    // A first line that does not start with the word `name` is left for the compiler, and the text
    // comes back unchanged. `names` does not count as the word, because no blank follows its
    // fourth letter.
    if (first.substr(i, 4) != "name" || (i + 4 < first.size() && !blank(first[i + 4]))) return text;
    i += 4;
    while (i < first.size() && blank(first[i])) ++i;
    const char* usage = "name \"TEXT\": the scene's name, 1 to 47 printable characters, on the first line";
    if (i >= first.size() || first[i] != '"') throw SourceError(1, usage);
    const size_t close = first.find('"', i + 1);
    if (close == std::string_view::npos) throw SourceError(1, usage);
    title = std::string(first.substr(i + 1, close - i - 1));
    std::string_view rest = first.substr(close + 1);
    while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
    // After the closing quote just blanks and a comment may follow.
    if (!rest.empty() && rest.front() != '#') throw SourceError(1, usage);
    if (title.empty() || title.size() > kMaxSceneTitle || title.front() == ' ' || title.back() == ' ')
        throw SourceError(1, usage);
    // Bytes above 0x7E are refused whether char is signed or not: as signed values those from 0x80
    // up are negative and fail the first comparison.
    for (const char c : title)
        if (c < 0x20 || c > 0x7E) throw SourceError(1, usage);
    blanked = newline == std::string_view::npos ? std::string() : std::string(text.substr(newline));
    return blanked;
}

} // namespace

bool compileScene(std::string_view text, const std::string& fileName, const std::string& sceneName,
                  CompiledScene& scene, std::string& error) {
    // Clears results of an earlier call. After an error the scene may be partly filled, so its
    // contents count just when the result is true.
    scene = CompiledScene{};
    scene.name = sceneName;
    try {
        // The scene name becomes the first part of every object file name, which is lower-cased; a
        // name with capitals is refused here instead of being changed quietly.
        if (!isName(sceneName) || lowerCase(sceneName) != sceneName)
            throw SourceError(1, "scene name '" + sceneName + "' must be lower-case letters, digits and '_'");
        // Must live as long as `body`, which may be a view of it.
        std::string blanked;
        const std::string_view body = takeTitleLine(text, scene.title, blanked);
        Compiler compiler(sceneName);
        compiler.run(splitSourceLines(body), scene);
    } catch (const SourceError& e) {
        error = fileName + ":" + std::to_string(e.line()) + ": " + e.what();
        return false;
    }
    // Warnings already begin with their line number, so the prefix gives them the same FILE:LINE:
    // form as errors.
    for (std::string& w : scene.warnings) w = fileName + ":" + w;
    return true;
}

std::string sceneNameOfSource(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Cuts at the last dot, so scenes/VYN4_03.txt gives vyn4_03. A dot at the very start is kept,
    // since cutting there would leave an empty name.
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    return lowerCase(base);
}

} // namespace vyn::tools
