/*
 * Writes a numbered text file for each of the five operators, vyn1.txt to vyn5.txt, under
 * programs/vyn/texts in the host's home. Each starts as a copy of the shared texts, and the titles
 * given for the operator's scenes then replace the entries from 111 up. Titles are looked up by
 * scene name, such as "vyn1_01". The first failure puts a message on the stream and returns false,
 * leaving the files already written in place.
 */
#include "tools/operator_texts.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "hostsim/host.h"
#include "ops/variant.h"

namespace fs = std::filesystem;

namespace vyn::tools {
namespace {

constexpr int kFirstSceneText = 111;

// "vyn1_" from "/programs/vyn/scenes/vyn1_01.sce": the scene files an
// operator reads.
std::string sceneFamily(const OperatorVariant& variant) {
    // In the example the path has 32 characters and its last slash is at 20. The two digits start
    // at 32 - 6 = 26, so 5 characters from 21 on are taken. The path must end in two digits and a
    // four-character extension.
    const std::string text = variant.sceneText;
    const size_t slash = text.find_last_of('/');
    const size_t digits = text.size() - 6; // "01.sce"
    return text.substr(slash + 1, digits - slash - 1);
}

// Holds for 0 to 99: 7 gives "07".
std::string twoDigits(int n) { return std::string{char('0' + n / 10), char('0' + n % 10)}; }

} // namespace

bool writeOperatorTexts(const std::string& hostHome, const std::string& sharedTexts,
                        const std::map<std::string, std::string>& titles, std::ostream& messages) {
    std::map<int, std::string> shared;
    std::string why;
    if (!hostsim::readResourceTexts(sharedTexts, shared, why)) {
        messages << why << "\n";
        return false;
    }
    const fs::path directory = fs::path(hostHome) / "programs" / "vyn" / "texts";
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        messages << directory.string() << ": " << ec.message() << "\n";
        return false;
    }
    for (const OperatorVariant* variant :
         {&vyn1Variant(), &vyn2Variant(), &vyn3Variant(), &vyn4Variant(), &vyn5Variant()}) {
        std::map<int, std::string> texts = shared;
        std::map<std::string, std::string> seen; // title -> scene
        const std::string family = sceneFamily(*variant);
        for (int k = 0; k < variant->sceneCount; ++k) {
            const std::string scene = family + twoDigits(k + 1);
            const auto title = titles.find(scene);
            // A scene without a title keeps the shared text of its number, if there is one.
            if (title == titles.end()) continue;
            // emplace keeps an existing entry, so on a repeat other still names the scene that had
            // the title first. Two operators may share a title, as seen starts empty for each.
            const auto [other, fresh] = seen.emplace(title->second, scene);
            if (!fresh) {
                messages << scene << ": the name \"" << title->second << "\" is also the name of " << other->second
                         << "\n";
                return false;
            }
            texts[kFirstSceneText + k] = title->second;
        }
        std::ostringstream out;
        out << "# Texts of the resource group \"vyn_ops\" for " << variant->name
            << ", generated from data/texts/vyn_ops.txt and the scene sources.\n";
        for (const auto& [number, text] : texts) out << number << " " << text << "\n";
        const fs::path file = directory / ("vyn" + std::to_string(variant->number) + ".txt");
        std::ifstream old(file, std::ios::binary);
        std::stringstream oldText;
        oldText << old.rdbuf();
        if (old && oldText.str() == out.str()) continue;
        old.close();
        std::ofstream write(file, std::ios::binary | std::ios::trunc);
        write << out.str();
        if (!write) {
            messages << file.string() << ": cannot be written\n";
            return false;
        }
    }
    return true;
}

} // namespace vyn::tools
