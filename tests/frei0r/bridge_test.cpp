// bridge_test.cpp - the VYN frei0r plug-ins driven by a small frei0r host of
// the test's own: plug-in and parameter descriptions, construction and bad
// sizes, every parameter kind, rendered frames against the operator driven
// directly through a Session, lazy re-initialising, two instances at once,
// refused values and a missing installation tree.
#include <gtest/gtest.h>

extern "C" {
#include <frei0r.h>
}

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/media/png_io.h"
#include "app/operator_library.h"
#include "app/session.h"
#include "colour/ycbcr.h"
#include "frei0r/channel.h"
#include "hostsim/host.h"
#include "tests/support/temp_dir.h"

namespace {

using Frame = std::vector<uint32_t>; // RGBA words, byte 0 red

// One loaded plug-in: the frei0r functions a host looks up.
class Plugin {
public:
    // Loads the library, looks up the nine functions and then calls f0r_init. A missing library or
    // function throws, which fails the test with the name of what was missing.
    explicit Plugin(int number) {
        const std::string path = std::string(VYN_FREI0R_DIR) + "/vyn" + std::to_string(number) + ".so";
        // The plug-ins export the same f0r_ names. RTLD_LOCAL keeps the symbols of one out of the
        // lookups of another loaded beside it, and RTLD_NOW makes an unresolved function fail here
        // instead of in the middle of a test.
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(std::string("cannot load ") + path + ": " + ::dlerror());
        load(init, "f0r_init");
        load(deinit, "f0r_deinit");
        load(pluginInfo, "f0r_get_plugin_info");
        load(paramInfo, "f0r_get_param_info");
        load(construct, "f0r_construct");
        load(destruct, "f0r_destruct");
        load(setParam, "f0r_set_param_value");
        load(getParam, "f0r_get_param_value");
        load(update2, "f0r_update2");
        init();
    }
    ~Plugin() {
        // Has to come before dlclose, after which the function pointers lead nowhere. For the same
        // reason instances must be gone by now, so the tests declare the Plugin before its
        // Transitions.
        deinit();
        ::dlclose(handle_);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    f0r_plugin_info_t info() const {
        f0r_plugin_info_t i{};
        pluginInfo(&i);
        return i;
    }
    // The index of the parameter called `name`, or -1.
    int index(const std::string& name) const {
        // Asks the plug-in itself for the names, so a test depends on the parameter order only
        // where it checks that order.
        for (int i = 0; i < info().num_params; ++i) {
            f0r_param_info_t p{};
            paramInfo(&p, i);
            if (name == p.name) return i;
        }
        return -1;
    }
    std::vector<std::string> parameterNames() const {
        std::vector<std::string> names;
        for (int i = 0; i < info().num_params; ++i) {
            f0r_param_info_t p{};
            paramInfo(&p, i);
            names.emplace_back(p.name);
        }
        return names;
    }

    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*pluginInfo)(f0r_plugin_info_t*) = nullptr;
    void (*paramInfo)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*getParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*, uint32_t*) = nullptr;

private:
    template <typename F>
    void load(F& function, const char* name) {
        // dlsym gives an untyped address and the cast takes its type from the member. Nothing
        // checks the two against each other, so the member declarations must match the signatures
        // in frei0r.h.
        function = reinterpret_cast<F>(::dlsym(handle_, name));
        if (!function) throw std::runtime_error(std::string("no ") + name);
    }
    void* handle_ = nullptr;
};

// An instance of a plug-in with the parameters set by name.
class Transition {
public:
    // Keeps a reference to the plug-in, which must outlive this object. When construct returns
    // null the constructor throws, so the destructor does not run and destruct is not called on
    // null.
    Transition(const Plugin& plugin, unsigned width, unsigned height)
        : plugin_(plugin), instance_(plugin.construct(width, height)) {
        if (!instance_) throw std::runtime_error("no instance");
    }
    ~Transition() { plugin_.destruct(instance_); }
    Transition(const Transition&) = delete;
    Transition& operator=(const Transition&) = delete;

    // A frei0r value is passed by address, here that of the local copy. The type of the argument
    // picks the overload, so the caller must use the kind the parameter has: 0.5 for a number, "5"
    // for a text.
    void set(const std::string& name, double value) { plugin_.setParam(instance_, &value, indexOf(name)); }
    void set(const std::string& name, const char* text) {
        // A frei0r text is itself a char pointer, so what is passed is the address of that
        // pointer. The cast is needed because the type in the header is not const.
        f0r_param_string value = const_cast<char*>(text);
        plugin_.setParam(instance_, &value, indexOf(name));
    }
    void set(const std::string& name, f0r_param_color_t colour) { plugin_.setParam(instance_, &colour, indexOf(name)); }
    double getDouble(const std::string& name) {
        // Starts at -1, which no test sets, so a getter that writes nothing is noticed.
        double value = -1;
        plugin_.getParam(instance_, &value, indexOf(name));
        return value;
    }
    std::string getText(const std::string& name) {
        // The plug-in hands out a pointer to its text. Copying it into a std::string keeps the
        // result valid after a later set.
        f0r_param_string value = nullptr;
        plugin_.getParam(instance_, &value, indexOf(name));
        return value ? value : "(null)";
    }
    f0r_param_color_t getColour(const std::string& name) {
        f0r_param_color_t value{-1, -1, -1};
        plugin_.getParam(instance_, &value, indexOf(name));
        return value;
    }
    Frame render(const Frame& a, const Frame& b) {
        // The output starts with a marker value, so pixels the plug-in leaves unwritten show up in
        // the comparison. The size comes from a, so a and b must both have the size of the
        // instance.
        Frame out(a.size(), 0x12345678u);
        // The time is fixed at 0 because the position in the transition comes from the progress
        // parameter. The third input is null, as a mixer2 plug-in takes two.
        plugin_.update2(instance_, 0.0, a.data(), b.data(), nullptr, out.data());
        return out;
    }

private:
    int indexOf(const std::string& name) const {
        // An unknown name throws, so a misspelt parameter fails the test instead of passing index
        // -1 to the plug-in.
        const int i = plugin_.index(name);
        if (i < 0) throw std::runtime_error("no parameter " + name);
        return i;
    }
    const Plugin& plugin_;
    f0r_instance_t instance_;
};

// The formulas in picture() rely on this size: x * 4 reaches 252, y * 5 reaches 235 and x * 3
// reaches 189, so each colour fits its byte and does not spill into the next one.
constexpr unsigned kWidth = 64;
constexpr unsigned kHeight = 48;

// Two pictures with structure in both directions and many colours.
Frame picture(int kind) {
    Frame f(kWidth * kHeight);
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const uint32_t r = kind == 0 ? x * 4 : 255 - y * 5;
            const uint32_t g = kind == 0 ? y * 5 : ((x / 8 + y / 8) % 2) * 200 + 20;
            const uint32_t b = kind == 0 ? ((x ^ y) & 1) * 255 : x * 3;
            f[y * kWidth + x] = r | (g << 8) | (b << 16) | (0x80u << 24); // alpha not opaque on purpose
        }
    return f;
}

// Turns RGBA words into the Y'CbCr words of the host. Red is byte 0 while bgrToYcbcr takes blue
// first, hence the shifts 16, 8 and 0; the alpha byte is dropped.
hostsim::Picture toHost(const Frame& f) {
    hostsim::Picture p;
    p.width = kWidth;
    p.height = kHeight;
    for (const uint32_t w : f)
        p.pixels.push_back(
            vyn::bgrToYcbcr(static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)));
    return p;
}

// Field `index` of 1000 of the operator driven directly, in RGBA with alpha
// 255: what the plug-in must give for the same settings.
Frame reference(int number, const std::map<vyn::Setting, uint32_t>& words, uint32_t index, uint32_t smoothing = 1) {
    // Runs the same two still pictures through a Session in this process. An empty map leaves the
    // operator's own settings, and the default smoothing of 1 is the choice that the plug-in calls
    // "4".
    const vyn::OperatorVariant* variant = vyn::app::findVariant("vyn" + std::to_string(number));
    vyn::app::SessionInputs inputs;
    inputs.a = hostsim::stillClip(toHost(picture(0)));
    inputs.b = hostsim::stillClip(toHost(picture(1)));
    inputs.width = kWidth;
    inputs.height = kHeight;
    vyn::app::Session session(*variant, std::move(inputs));
    vyn::app::SessionSettings settings;
    settings.words = words;
    settings.smoothing = smoothing;
    session.apply(settings);
    session.initialise(vyn::frei0r::kFieldCount);
    // The field belongs to the session, so it is converted into a frame of its own before the
    // session ends with this function.
    const hostsim::Picture& field = session.renderField(vyn::frei0r::kFieldCount, index);
    Frame out;
    for (const uint32_t w : field.pixels) {
        const vyn::Bgr c = vyn::ycbcrToBgr(w);
        out.push_back(uint32_t{c.red} | (uint32_t{c.green} << 8) | (uint32_t{c.blue} << 16) | 0xFF000000u);
    }
    return out;
}

// Standard error of the code run inside, as text.
class CapturedStderr {
public:
    // Redirects descriptor 2 rather than the stream, so text written past stdio is caught as well.
    // The flush sends earlier output to the old target first. Closing f is harmless, because
    // descriptor 2 keeps the file open.
    CapturedStderr() : file_(dir_.file("stderr.txt")) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        std::FILE* f = std::fopen(file_.c_str(), "w");
        ::dup2(::fileno(f), 2);
        std::fclose(f);
    }
    ~CapturedStderr() { restore(); }
    std::string text() {
        // Ends the capture before reading, so that buffered text has reached the file. Whatever is
        // written to standard error afterwards is no longer caught.
        restore();
        std::ifstream in(file_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    void restore() {
        // A saved_ of -1 means already restored, which lets the destructor run after text()
        // without closing the descriptor twice.
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    // Declared before file_, whose path is made from it. The destructor body restores standard
    // error before the directory goes.
    vyn::testing::TempDir dir_;
    std::string file_;
    int saved_ = -1;
};

// Counts line ends, so a last line without one is not counted: "a\nb" gives 1.
int lines(const std::string& text) {
    int n = 0;
    for (const char c : text) n += c == '\n';
    return n;
}

TEST(Frei0rPlugin, DescribesAMixerWithEachOperatorsParameters) {
    // The order matters as well as the names, because a frei0r host addresses a parameter by its
    // position. VYN1 has no background parameters, and VYN2 and VYN3 have no direction.
    const std::map<int, std::vector<std::string>> expected = {
        {1,
         {"progress", "scene", "mirror", "direction", "lighting", "light_position", "light_intensity", "light_colour",
          "surface_colour", "smoothing"}},
        {2,
         {"progress", "scene", "mirror", "second_scene", "second_mirror", "lighting", "light_position",
          "light_intensity", "light_colour", "surface_colour", "background", "background_colour", "texture", "tiling",
          "smoothing"}},
        {3,
         {"progress", "scene", "mirror", "lighting", "light_position", "light_intensity", "light_colour",
          "surface_colour", "background", "background_colour", "texture", "tiling", "smoothing"}},
        {4,
         {"progress", "scene", "mirror", "direction", "lighting", "light_position", "light_intensity", "light_colour",
          "surface_colour", "background", "background_colour", "texture", "tiling", "smoothing"}},
        {5,
         {"progress", "scene", "mirror", "direction", "lighting", "light_position", "light_intensity", "light_colour",
          "surface_colour", "background", "background_colour", "texture", "tiling", "smoothing"}},
    };
    for (const auto& [number, names] : expected) {
        SCOPED_TRACE("vyn" + std::to_string(number));
        Plugin plugin(number);
        const f0r_plugin_info_t info = plugin.info();
        EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_MIXER2);
        EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
        EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
        EXPECT_EQ(std::string(info.name), "VYN" + std::to_string(number));
        EXPECT_EQ(plugin.parameterNames(), names);
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t p{};
            plugin.paramInfo(&p, i);
            ASSERT_NE(p.explanation, nullptr);
            EXPECT_GT(std::strlen(p.explanation), 10u) << p.name;
            const std::string name = p.name;
            // The kind follows from the name: background_colour is a colour, while background is a
            // text. Numbered choices such as scene are texts too, so two names are left as
            // doubles.
            const int expectedType = name == "progress" || name == "light_intensity" ? F0R_PARAM_DOUBLE
                                     : name.find("colour") != std::string::npos      ? F0R_PARAM_COLOR
                                                                                     : F0R_PARAM_STRING;
            EXPECT_EQ(p.type, expectedType) << name;
        }
    }
}

TEST(Frei0rPlugin, SceneExplanationListsEveryScene) {
    Plugin plugin(4);
    f0r_param_info_t p{};
    plugin.paramInfo(&p, plugin.index("scene"));
    const std::string text = p.explanation;
    // The range and the entry for 13 are checked separately, so a list that stops early fails even
    // if the range is right.
    EXPECT_NE(text.find("1..13"), std::string::npos) << text;
    EXPECT_NE(text.find("1 Tiles flip in a diagonal wave"), std::string::npos) << text;
    EXPECT_NE(text.find("; 13 "), std::string::npos) << text;
    // VYN2 plays the scenes of VYN1.
    Plugin two(2);
    two.paramInfo(&p, two.index("second_scene"));
    EXPECT_NE(std::string(p.explanation).find("1..14"), std::string::npos) << p.explanation;
    EXPECT_NE(std::string(p.explanation).find("1 Fly in from the left"), std::string::npos) << p.explanation;
}

TEST(Frei0rPlugin, RefusesFrameSizesTheOperatorsCannotTake) {
    Plugin plugin(4);
    struct Case {
        unsigned width, height;
        bool accepted;
    };
    // The largest accepted size is 3840 x 2160, and one pixel more on either side is refused.
    // 4294967295 would be -1 as a signed int, so it catches a limit tested after such a
    // conversion.
    const Case cases[] = {{0, 48, false},          {64, 0, false}, {3841, 100, false}, {100, 2161, false},
                          {4294967295u, 1, false}, {1, 1, true},   {3840, 2160, true}};
    for (const Case& c : cases) {
        f0r_instance_t instance = plugin.construct(c.width, c.height);
        EXPECT_EQ(instance != nullptr, c.accepted) << c.width << "x" << c.height;
        if (instance) plugin.destruct(instance);
    }
}

TEST(Frei0rPlugin, ParametersOfEveryKindReadBackAsSet) {
    Plugin plugin(4);
    Transition t(plugin, kWidth, kHeight);
    // Defaults: the operator's own, 4 x 4 smoothing.
    EXPECT_EQ(t.getDouble("progress"), 0.0);
    // Scene texts count from 1 while the setting counts from 0, so "1" is sceneNumber 0.
    EXPECT_EQ(t.getText("scene"), "1");
    EXPECT_EQ(t.getText("lighting"), "pixel");
    EXPECT_EQ(t.getText("smoothing"), "4");
    EXPECT_NEAR(t.getDouble("light_intensity"), 0.9, 1e-12);

    t.set("progress", 0.25);
    t.set("light_intensity", 0.5);
    char scene[] = "7";
    t.set("scene", scene);
    scene[0] = '3'; // the plug-in keeps a copy
    t.set("texture", "/some/where/wall.png");
    t.set("light_colour", f0r_param_color_t{1.0f, 0.5f, 0.0f});
    EXPECT_EQ(t.getDouble("progress"), 0.25);
    EXPECT_EQ(t.getDouble("light_intensity"), 0.5);
    EXPECT_EQ(t.getText("scene"), "7");
    EXPECT_EQ(t.getText("texture"), "/some/where/wall.png");
    const f0r_param_color_t c = t.getColour("light_colour");
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.5f);
    EXPECT_EQ(c.b, 0.0f);
    // A text longer than the field is cut, never written past it.
    const std::string longText(500, 'x');
    t.set("mirror", longText.c_str());
    // One character of the field is kept for the terminating zero, so kTextSize - 1 of the 500
    // remain.
    EXPECT_EQ(t.getText("mirror"), std::string(vyn::frei0r::kTextSize - 1, 'x'));
}

using vyn::Setting;

TEST(Frei0rPlugin, RendersWhatTheOperatorRendersForTheSameSettings) {
    Plugin plugin(4);
    Transition t(plugin, kWidth, kHeight);
    const Frame a = picture(0);
    const Frame b = picture(1);
    t.set("progress", 0.5);
    // Texts become setting words: scene "5" is 4, mirror "x" is 1 and lighting "triangle" is 1,
    // but light position "3" stays 3. The colours are given here as red, green, blue, and to
    // bgrToYcbcr below as blue, green, red.
    t.set("scene", "5");
    t.set("mirror", "x");
    t.set("lighting", "triangle");
    t.set("light_position", "3");
    t.set("light_colour", f0r_param_color_t{1.0f, 0.0f, 0.0f});
    t.set("background_colour", f0r_param_color_t{0.0f, 0.0f, 1.0f});
    const Frame out = t.render(a, b);
    // progress 0.5 is field round(0.5 x 999) = 500.
    const Frame expected = reference(4,
                                     {{Setting::sceneNumber, 4},
                                      {Setting::mirrorMode, 1},
                                      {Setting::lightingMode, 1},
                                      {Setting::lightPosition, 3},
                                      {Setting::lightColour, vyn::bgrToYcbcr(0, 0, 255) | 0xFFu},
                                      {Setting::backgroundColour, vyn::bgrToYcbcr(255, 0, 0) | 0xFFu}},
                                     500);
    EXPECT_EQ(out, expected);
    // On failure the plug-in hands picture A through, so this rules out that the output is just
    // that.
    EXPECT_NE(out, a);
    for (const uint32_t w : out) ASSERT_EQ(w >> 24, 0xFFu);
}

TEST(Frei0rPlugin, ProgressEndsAreTheFirstAndLastField) {
    Plugin plugin(3);
    Transition t(plugin, kWidth, kHeight);
    const Frame a = picture(0);
    const Frame b = picture(1);
    t.set("progress", 0.0);
    EXPECT_EQ(t.render(a, b), reference(3, {}, 0));
    t.set("progress", 1.0);
    // kFieldCount is 1000, so progress 1 is field 999, the last one.
    EXPECT_EQ(t.render(a, b), reference(3, {}, vyn::frei0r::kFieldCount - 1));
    t.set("progress", 7.0); // out of range: held at the end
    EXPECT_EQ(t.render(a, b), reference(3, {}, vyn::frei0r::kFieldCount - 1));
}

TEST(Frei0rPlugin, ChangedSettingsTakeEffectAtTheNextFrame) {
    Plugin plugin(4);
    Transition t(plugin, kWidth, kHeight);
    const Frame a = picture(0);
    const Frame b = picture(1);
    // One instance is used throughout and its settings add up, so each expected map repeats the
    // earlier changes. Progress 0.4 is 0.4 x 999 = 399.6, rounded to field 400.
    t.set("progress", 0.4);
    const Frame first = t.render(a, b);
    ASSERT_EQ(first, reference(4, {}, 400));
    // The scene needs a new initialise, the mirror does not; smoothing and
    // the background change what initialise prepares.
    t.set("scene", "6");
    EXPECT_EQ(t.render(a, b), reference(4, {{Setting::sceneNumber, 5}}, 400));
    t.set("mirror", "both");
    EXPECT_EQ(t.render(a, b), reference(4, {{Setting::sceneNumber, 5}, {Setting::mirrorMode, 3}}, 400));
    t.set("smoothing", "off");
    // "off" is smoothing choice 0, passed as the last argument because it is not one of the
    // setting words.
    EXPECT_EQ(t.render(a, b), reference(4, {{Setting::sceneNumber, 5}, {Setting::mirrorMode, 3}}, 400, 0));
}

TEST(Frei0rPlugin, TextureBackgroundReadsThePictureAtInitialise) {
    vyn::testing::TempDir dir;
    // A 2x2 texture written as a PNG through the host's own writer.
    hostsim::Picture texture;
    texture.width = 2;
    texture.height = 2;
    // The arguments are blue, green, red, so the four pixels are red, green, blue and white.
    texture.pixels = {vyn::bgrToYcbcr(0, 0, 255), vyn::bgrToYcbcr(0, 255, 0), vyn::bgrToYcbcr(255, 0, 0),
                      vyn::bgrToYcbcr(255, 255, 255)};
    const std::string path = dir.file("wall.png");
    std::string why;
    ASSERT_TRUE(vyn::app::media::writePng(path, texture, why)) << why;

    Plugin plugin(4);
    Transition t(plugin, kWidth, kHeight);
    t.set("progress", 0.5);
    t.set("scene", "10");
    // Rendering before the texture is set means the change meets an operator that is already
    // initialised.
    const Frame plain = t.render(picture(0), picture(1));
    t.set("texture", path.c_str());
    t.set("background", "texture");
    const Frame textured = t.render(picture(0), picture(1));
    // If the texture were ignored, both frames would be the same and the comparison with the fresh
    // instance would prove nothing.
    EXPECT_NE(textured, plain);

    // A new instance given the two settings in the other order must match, which shows that
    // neither the order nor the earlier frame leaves a trace.
    Transition fresh(plugin, kWidth, kHeight);
    fresh.set("progress", 0.5);
    fresh.set("scene", "10");
    fresh.set("background", "texture");
    fresh.set("texture", path.c_str());
    EXPECT_EQ(fresh.render(picture(0), picture(1)), textured);
}

TEST(Frei0rPlugin, TwoInstancesKeepTheirOwnOperator) {
    Plugin plugin(4);
    const Frame a = picture(0);
    const Frame b = picture(1);
    // Progress 0.3 is 0.3 x 999 = 299.7, rounded to field 300. The two instances differ in scene,
    // mirror and field, so state leaking from one to the other changes a frame.
    const Frame expectedOne = reference(4, {{Setting::sceneNumber, 0}}, 300);
    const Frame expectedTwo =
        reference(4, {{Setting::sceneNumber, 4}, {Setting::mirrorMode, 2}}, 699); // round(0.7 x 999)
    Transition one(plugin, kWidth, kHeight);
    Transition two(plugin, kWidth, kHeight);
    one.set("progress", 0.3);
    two.set("progress", 0.7);
    two.set("scene", "5");
    two.set("mirror", "y");
    // Interleaved on one thread.
    EXPECT_EQ(one.render(a, b), expectedOne);
    EXPECT_EQ(two.render(a, b), expectedTwo);
    EXPECT_EQ(one.render(a, b), expectedOne);
    // At the same time on two threads, and one instance from two threads.
    Frame outOne, outTwo, outOneAgain;
    // The first and third thread call the same instance, so its calls must not mix. Each thread
    // writes a frame of its own, and the frames are compared after the joins.
    std::thread first([&] { outOne = one.render(a, b); });
    std::thread second([&] { outTwo = two.render(a, b); });
    std::thread third([&] { outOneAgain = one.render(a, b); });
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(outOne, expectedOne);
    EXPECT_EQ(outTwo, expectedTwo);
    EXPECT_EQ(outOneAgain, expectedOne);
}

TEST(Frei0rPlugin, OperatorsOfDifferentLibrariesInOneProcess) {
    // Both libraries are loaded before either instance is made, and they are unloaded after both
    // instances are destroyed.
    Plugin four(4);
    Plugin one(1);
    Transition t4(four, kWidth, kHeight);
    Transition t1(one, kWidth, kHeight);
    t4.set("progress", 0.6);
    t1.set("progress", 0.6);
    // 0.6 x 999 = 599.4 rounds down to field 599.
    EXPECT_EQ(t4.render(picture(0), picture(1)), reference(4, {}, 599));
    EXPECT_EQ(t1.render(picture(0), picture(1)), reference(1, {}, 599));
}

TEST(Frei0rPlugin, RefusedValueIsSaidOnceAndTheLastGoodValueStays) {
    Plugin plugin(4);
    Transition t(plugin, kWidth, kHeight);
    t.set("progress", 0.5);
    t.set("scene", "2");
    const Frame sceneTwo = t.render(picture(0), picture(1));
    // Starts after the good frame, so the one line counted below belongs to the refused value.
    CapturedStderr captured;
    t.set("scene", "14"); // VYN4 has 13 scenes
    EXPECT_EQ(t.render(picture(0), picture(1)), sceneTwo);
    // The second frame is rendered with the value still refused; it must look the same and add no
    // further line.
    EXPECT_EQ(t.render(picture(0), picture(1)), sceneTwo);
    const std::string said = captured.text();
    EXPECT_EQ(lines(said), 1) << said;
    EXPECT_NE(said.find("vyn4: scene must be 1..13, got 14"), std::string::npos) << said;
}

TEST(Frei0rPlugin, TextureTheOperatorCannotReadIsSaidOnceAndPassesAThrough) {
    vyn::testing::TempDir dir;
    Plugin plugin(4);
    Transition t(plugin, kWidth, kHeight);
    t.set("progress", 0.5);
    t.set("background", "texture");
    // The directory exists but the file does not. The temporary string ends with this statement,
    // which is enough because the plug-in keeps a copy.
    t.set("texture", dir.file("missing.png").c_str());
    CapturedStderr captured;
    // The match includes the alpha byte: A comes back with its own 0x80, whereas rendered frames
    // have 255.
    EXPECT_EQ(t.render(picture(0), picture(1)), picture(0));
    EXPECT_EQ(t.render(picture(0), picture(1)), picture(0));
    const std::string said = captured.text();
    EXPECT_EQ(lines(said), 1) << said;
    EXPECT_NE(said.find("vyn4: vyn4 could not initialise"), std::string::npos) << said;
    // A readable setting again renders again.
    t.set("background", "colour");
    EXPECT_EQ(t.render(picture(0), picture(1)), reference(4, {}, 500));
}

// The render processes this test process started.
std::vector<pid_t> renderProcesses() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Process directories have names made of digits alone; the other entries of /proc are
        // skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The name stands in parentheses and may itself hold spaces or parentheses, so the fields
        // are read from the last one. Adding 2 skips ") ", after which come the state and the
        // parent.
        const auto close = text.rfind(')');
        // Linux cuts a process name to 15 characters, so the beginning is searched for, without a
        // closing parenthesis.
        if (close == std::string::npos || text.find("(vyn-frei0r-wor") == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        // The parent check keeps out render processes of other tests running at the same time.
        if (parent == ::getpid()) found.push_back(std::stoi(name));
    }
    return found;
}

TEST(Frei0rPlugin, RenderProcessThatDiesLeavesAPassingThrough) {
    Plugin plugin(4);
    Transition t(plugin, kWidth, kHeight);
    t.set("progress", 0.5);
    // Rendering once makes sure that the process is running and working before it is killed.
    ASSERT_EQ(t.render(picture(0), picture(1)), reference(4, {}, 500));
    const std::vector<pid_t> processes = renderProcesses();
    // Exactly one is expected, so instances of earlier tests must have ended theirs.
    ASSERT_EQ(processes.size(), 1u);
    ASSERT_EQ(::kill(processes[0], SIGKILL), 0);
    CapturedStderr captured;
    EXPECT_EQ(t.render(picture(0), picture(1)), picture(0));
    EXPECT_EQ(t.render(picture(0), picture(1)), picture(0));
    const std::string said = captured.text();
    EXPECT_EQ(lines(said), 1) << said;
    EXPECT_NE(said.find("the render process ended"), std::string::npos) << said;
    // A killed child that nobody has waited for stays in /proc under its name, so an empty list
    // shows that the plug-in collected it.
    EXPECT_TRUE(renderProcesses().empty()); // reaped
}

TEST(Frei0rPlugin, MissingInstallationTreeSaysSoOnceAndPassesATrough) {
    vyn::testing::TempDir dir;
    const char* saved = std::getenv("HOSTHOME");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("HOSTHOME", dir.file("no-tree-here").c_str(), 1);
    std::string said;
    // Declared outside the block so that the results outlive the plug-in, which is unloaded before
    // the variable is put back.
    Frame out1, out2;
    {
        Plugin plugin(5);
        CapturedStderr captured;
        Transition one(plugin, kWidth, kHeight);
        Transition two(plugin, kWidth, kHeight);
        one.set("progress", 0.5);
        two.set("progress", 0.5);
        out1 = one.render(picture(0), picture(1));
        out2 = two.render(picture(0), picture(1));
        // A third frame, from the instance that has already failed, checks that the message is not
        // repeated.
        one.render(picture(0), picture(1));
        said = captured.text();
    }
    // A variable that was not set before is removed again rather than set to an empty text, since
    // the two are not the same to getenv.
    if (previous) ::setenv("HOSTHOME", previous->c_str(), 1);
    else ::unsetenv("HOSTHOME");
    EXPECT_EQ(out1, picture(0));
    EXPECT_EQ(out2, picture(0));
    // One line for two instances and three frames: the message is given once for the plug-in, not
    // once for each instance.
    EXPECT_EQ(lines(said), 1) << said;
    EXPECT_NE(said.find("no installation tree"), std::string::npos) << said;
}

} // namespace
