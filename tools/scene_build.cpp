// scene_build.cpp - sources in, installation tree out.
#include "tools/scene_build.h"

#include "files/whole_file.h"
#include "tools/file_encoding.h"
#include "tools/scene_dump.h"
#include "tools/scene_source.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace vyn::tools {

namespace {

// Carries scene sources into an installation tree in two phases: buildScenes first reads, compiles
// and checks the sources for clashing outputs in memory, then creates directories and writes
// files. A failed source is dropped while the others are still written, but sceneBuildCommand then
// returns 1 and skips the texts. The texts writer is a pointer shared by the whole file, so
// setTextsWriter has to run before a build with --texts. The dump command shares the size-limited
// read with the build and goes on to the next file after a failure.
constexpr const char* kSourceExtension = ".vsc";

// Sources, scene files and object files larger than this are not read.
constexpr uint64_t kMaxInputBytes = 64ull * 1024 * 1024;

bool readInput(const fs::path& path, std::vector<uint8_t>& bytes) {
    return files::readWholeFile(path.string(), kMaxInputBytes, bytes) == files::ReadStatus::ok;
}

// Writes the bytes unless the file already holds exactly them.
bool writeIfChanged(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    // The size comparison spares reading a file that must differ. If the size cannot be obtained
    // or the old file cannot be read, the code falls through and writes.
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == bytes.size()) {
        std::vector<uint8_t> old;
        if (readInput(path, old) && old == bytes) return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<std::string> expandSources(const std::vector<std::string>& sources, std::ostream& messages, int& failures) {
    std::vector<std::string> files;
    for (const std::string& source : sources) {
        std::error_code ec;
        if (fs::is_directory(source, ec)) {
            std::vector<std::string> found;
            // Subdirectories are not searched. A directory that cannot be opened yields an end
            // iterator, so the loop adds nothing and ec keeps the reason for the test below.
            for (const auto& item : fs::directory_iterator(source, ec))
                if (item.is_regular_file() && item.path().extension() == kSourceExtension)
                    found.push_back(item.path().string());
            // Directory iteration has no defined order; sorting makes the message order, and which
            // of two clashing sources counts as the first owner, the same on each run.
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            // A source named directly is taken whatever its extension; the .vsc filter applies to
            // directory contents.
            files.push_back(source);
        }
        if (ec) {
            messages << source << ": " << ec.message() << "\n";
            ++failures;
        }
    }
    return files;
}

} // namespace

int buildScenes(const BuildRequest& request, std::ostream& messages, SceneTitles* titles) {
    int failures = 0;
    std::vector<std::string> files = expandSources(request.sources, messages, failures);
    std::vector<CompiledScene> scenes;
    std::map<std::string, std::string> owners; // output file -> source that makes it
    for (const std::string& file : files) {
        std::vector<uint8_t> bytes;
        if (!readInput(file, bytes)) {
            messages << file << ": cannot be read\n";
            ++failures;
            continue;
        }
        const std::string text(bytes.begin(), bytes.end());
        CompiledScene scene;
        std::string error;
        if (!compileScene(text, file, sceneNameOfSource(file), scene, error)) {
            messages << error << "\n";
            ++failures;
            continue;
        }
        for (const std::string& w : scene.warnings) messages << w << "\n";
        bool clash = false;
        std::vector<std::string> outputs{"scenes/" + scene.name + ".sce"};
        for (const ObjectFile& o : scene.objects) outputs.push_back("objects/" + o.fileName);
        for (const std::string& output : outputs) {
            // emplace keeps the earlier owner. If two sources compile to a scene named vyn4_03,
            // the second finds scenes/vyn4_03.sce taken, the message names the first source, and
            // the second is dropped. The loop runs on so that each clashing output gets its own
            // message.
            auto [it, inserted] = owners.emplace(output, file);
            if (!inserted) {
                messages << file << ":1: " << output << " is also made by " << it->second << "\n";
                clash = true;
            }
        }
        if (clash) {
            ++failures;
            continue;
        }
        // This has to come before the move below, which empties the scene, and after the clash
        // test, so a dropped source cannot replace the owner's title.
        if (titles && !scene.title.empty()) (*titles)[scene.name] = scene.title;
        scenes.push_back(std::move(scene));
    }
    // Checking without a tree ends here, after errors, warnings and clashes have been reported.
    if (request.hostHome.empty()) return failures;

    fs::path root = fs::path(request.hostHome) / "programs" / "vyn";
    std::error_code ec;
    for (const char* dir : {"scenes", "objects", "vyn1", "vyn2", "vyn3", "vyn4", "vyn5"}) {
        fs::create_directories(root / dir, ec);
        if (ec) {
            messages << (root / dir).string() << ": " << ec.message() << "\n";
            return -1;
        }
    }
    for (const CompiledScene& scene : scenes) {
        // Objects go before their scene: if one cannot be written, the function returns before
        // touching the scene file that belongs with them.
        for (const ObjectFile& object : scene.objects) {
            if (!writeIfChanged(root / "objects" / object.fileName, encodeObjectFile(object))) {
                messages << (root / "objects" / object.fileName).string() << ": cannot be written\n";
                return -1;
            }
        }
        fs::path sceneFile = root / "scenes" / (scene.name + ".sce");
        if (!writeIfChanged(sceneFile, encodeSceneFile(scene.entries))) {
            messages << sceneFile.string() << ": cannot be written\n";
            return -1;
        }
    }
    return failures;
}

namespace {
// Null means that this program offers no --texts; sceneBuildCommand tests for it before compiling
// anything.
TextsWriter textsWriter = nullptr;
} // namespace

void setTextsWriter(TextsWriter writer) { textsWriter = writer; }

int sceneBuildCommand(int argc, char** argv, std::ostream& out, std::ostream& err) {
    BuildRequest request;
    bool check = false;
    std::string texts;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An -o or --texts given last has no value, fails this test and ends up in the unknown
        // option branch with status 2.
        if (arg == "-o" && i + 1 < argc) {
            request.hostHome = argv[++i];
        } else if (arg == "--texts" && i + 1 < argc) {
            texts = argv[++i];
        } else if (arg == "--check") {
            check = true;
        } else if (!arg.empty() && arg[0] == '-') {
            err << "scene build: unknown option " << arg << "\n";
            return 2;
        } else {
            request.sources.push_back(arg);
        }
    }
    if (request.sources.empty() || (request.hostHome.empty() && !check)) {
        err << "usage: scene build -o HOSTHOME [--texts SHARED] SOURCE...  (a source is a .vsc file or a directory of\n"
               "         them; --texts also writes the operators' texts from SHARED, data/texts/vyn_ops.txt)\n"
               "       scene build --check SOURCE...\n";
        return 2;
    }
    if (!texts.empty() && !textsWriter) {
        err << "scene build: --texts is not available in this program\n";
        return 2;
    }
    // --check wins over -o: the cleared path makes buildScenes stop before writing and also turns
    // off the texts step below.
    if (check) request.hostHome.clear();
    SceneTitles titles;
    int failures = buildScenes(request, err, &titles);
    // Covers both a positive count of failures and the -1 for a tree that could not be written.
    if (failures != 0) return 1;
    if (!texts.empty() && !request.hostHome.empty() && !textsWriter(request.hostHome, texts, titles, err)) return 1;
    out.flush();
    return 0;
}

int sceneDumpCommand(int argc, char** argv, std::ostream& out, std::ostream& err) {
    if (argc < 2) {
        err << "usage: scene dump FILE...  (scene .sce or object .hlw files)\n";
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            err << argv[i] << ": is a directory\n";
            status = 1;
            continue;
        }
        std::vector<uint8_t> bytes;
        if (!readInput(argv[i], bytes)) {
            err << argv[i] << ": cannot be read\n";
            status = 1;
            continue;
        }
        // argc includes the command name, so a heading appears from two files on (argc 3) and a
        // single dump stays bare.
        if (argc > 2) out << "== " << argv[i] << "\n";
        Dump dump = dumpFile(bytes);
        out << dump.text;
        // The dump is printed even when it reports problems; they show up in the exit status,
        // which stays 1 for the rest of the run.
        if (dump.problems > 0) status = 1;
    }
    return status;
}

} // namespace vyn::tools
