// The five operators' descriptions: the values every other part reads.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ops/variant.h"

namespace {

using vyn::OperatorVariant;
using vyn::Setting;

// Gives null for a number outside 1 to 5. The tests dereference the result without a check, so
// they must stay within that range.
const OperatorVariant* variantNumber(int n) {
    switch (n) {
    case 1: return &vyn::vyn1Variant();
    case 2: return &vyn::vyn2Variant();
    case 3: return &vyn::vyn3Variant();
    case 4: return &vyn::vyn4Variant();
    case 5: return &vyn::vyn5Variant();
    }
    return nullptr;
}

// The settings block of an operator after its defaults are written over a
// block filled with 0xAB, so that fields without a default show.
std::vector<uint32_t> defaultBlock(const OperatorVariant& op) {
    std::vector<unsigned char> bytes(op.settings.blockSize, 0xAB);
    for (const auto& d : op.settings.defaults) {
        // Each default is four bytes wide and must end inside the block: offset 160 just fits a
        // block of 164 but not one of 160.
        EXPECT_LE(d.offset + 4u, op.settings.blockSize);
        // The value is copied as raw bytes and read back the same way below, so the words come out
        // right on either byte order.
        std::memcpy(bytes.data() + d.offset, &d.value, 4);
    }
    std::vector<uint32_t> words(op.settings.blockSize / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Four filler bytes of 0xAB read as one word, the same on either byte order. A default with this
// very value could not be told from a word that was left alone.
constexpr uint32_t kKept = 0xABABABABu;

// One operator's expected values, written out by hand so that the tests do not derive them from
// the table they check. firstWords covers the whole block of 40 bytes for operator 1, and for the
// others the twelve words before the texture preferences at offset 48.
struct Expected {
    int number;
    const char* name;
    uint32_t id;
    uint32_t blockSize;
    const char* version;
    int sceneCount;
    const char* sceneText;
    uint32_t archiveValue;
    // The terminating 0 is part of the list, which is why the highest choice is the size less two.
    std::vector<uint32_t> choices;
    // Words 0..10 of the block after the defaults (kKept: not reset).
    std::vector<uint32_t> firstWords;
    std::vector<int> initCodes;  // buffers 1..8 (0: none), scene, second scene
    std::vector<int> fieldCodes; // A, B, picture A, picture B
};

// A kKept word marks an offset without a default. Operator 2 has it at word 2, offset 8, where
// operators 3 to 5 hold the reverse setting. Its words 8 and 9 have the defaults 0 and 1 because
// it has a second mirror mode and a second scene number at offsets 32 and 36; operators 3 to 5
// show kKept there.
const Expected kExpected[] = {
    {1,
     "VYN1",
     0x0B680000u,
     40,
     "$Id: VYN1 1.0 2015/10/01 00:00:00 $",
     14,
     "/programs/vyn/scenes/vyn1_01.sce",
     0,
     {191, 192, 298, 0},
     {0, 0, 0, 2, 90, 0, kKept, 0xEB8080FFu, 0x7A8080FFu, 50},
     {651, 0, 658, 665, 672, 678, 684, 702, 717, 0},
     {187, 193, 199, 205}},
    {2,
     "VYN2",
     0x0B690000u,
     164,
     "$Id: VYN2 1.0 2015/10/01 00:00:00 $",
     14,
     "/programs/vyn/scenes/vyn1_01.sce",
     0,
     {191, 192, 298, 600, 0},
     {0, 0, kKept, 2, 90, 0, 0xEB8080FFu, 0x7A8080FFu, 0, 1, 0, 0x108080FFu},
     {907, 914, 921, 928, 935, 941, 947, 965, 982, 992},
     {201, 207, 213, 219}},
    {3,
     "VYN3",
     0x0B6A0000u,
     164,
     "$Id: VYN3 1.0 2015/10/02 00:00:00 $",
     10,
     "/programs/vyn/scenes/vyn3_01.sce",
     2,
     {191, 192, 298, 600, 0},
     {0, 0, 0, 2, 90, 0, 0xEB8080FFu, 0x7A8080FFu, kKept, kKept, 0, 0x108080FFu},
     {824, 831, 838, 845, 852, 858, 864, 882, 896, 0},
     {206, 212, 218, 224}},
    {4,
     "VYN4",
     0x0B6B0000u,
     164,
     "$Id: VYN4 1.0 2015/10/02 00:00:00 $",
     13,
     "/programs/vyn/scenes/vyn4_01.sce",
     0,
     {191, 192, 298, 600, 0},
     {0, 0, 0, 2, 90, 0, 0xEB8080FFu, 0x7A8080FFu, kKept, kKept, 0, 0x108080FFu},
     {849, 856, 863, 870, 877, 883, 889, 907, 921, 0},
     {200, 206, 212, 218}},
    {5,
     "VYN5",
     0x0B6C0000u,
     160,
     "$Id: VYN5 1.0 2015/10/02 00:00:00 $",
     13,
     "/programs/vyn/scenes/vyn5_01.sce",
     0,
     {191, 192, 298, 0},
     {0, 0, 0, 1, 90, 0, 0xEB8080FFu, 0x7A8080FFu, kKept, kKept, 0, 0x108080FFu},
     {775, 782, 789, 796, 803, 809, 815, 833, 847, 0},
     {201, 207, 213, 219}},
};

// GoogleTest finds this function by argument-dependent lookup and prints the operator's name for a
// parameter, where it would otherwise dump the bytes of the struct.
void PrintTo(const Expected& e, std::ostream* os) { *os << e.name; }

class VariantTable : public ::testing::TestWithParam<Expected> {};

TEST_P(VariantTable, NamesIdentifiersAndTexts) {
    const Expected& e = GetParam();
    const OperatorVariant& op = *variantNumber(e.number);
    EXPECT_EQ(op.number, e.number);
    EXPECT_STREQ(op.name, e.name);
    EXPECT_EQ(std::string(op.sourceName), std::string("src\\") + e.name);
    // The length is fixed as well as the text: four characters for the directory with its
    // backslash and four for the name make 8.
    EXPECT_EQ(std::strlen(op.sourceName), 8u);
    EXPECT_EQ(op.operatorId, e.id);
    EXPECT_STREQ(op.versionText, e.version);
    EXPECT_EQ(op.sceneCount, e.sceneCount);
    EXPECT_STREQ(op.sceneText, e.sceneText);
    // All the scene paths have the same length, 32 characters, so a new default scene must keep to
    // it.
    EXPECT_EQ(std::strlen(op.sceneText), 32u);
    const std::string dir = std::string("/programs/vyn/vyn") + char('0' + e.number);
    EXPECT_EQ(op.dataDirectory, dir);
    // The archive directory differs from the data directory by its trailing slash, which lets a
    // file name be appended directly.
    EXPECT_EQ(op.archiveDirectory, dir + "/");
    EXPECT_EQ(op.archiveActionValue, e.archiveValue);
    EXPECT_EQ(std::vector<uint32_t>(op.smoothingChoices.begin(), op.smoothingChoices.end()), e.choices);
    // The list is numbered from 0 and ends with a 0 that is no choice. Four entries give a highest
    // choice of 2, five give 3.
    EXPECT_EQ(op.highestSmoothingChoice, static_cast<int>(e.choices.size()) - 2);
}

TEST_P(VariantTable, DefaultsLeaveTexturePrefsAndReservedWords) {
    const Expected& e = GetParam();
    const OperatorVariant& op = *variantNumber(e.number);
    // This stops the test on a wrong size, because the loops below index the words by the expected
    // size.
    ASSERT_EQ(op.settings.blockSize, e.blockSize);
    const std::vector<uint32_t> words = defaultBlock(op);
    for (std::size_t i = 0; i < e.firstWords.size(); ++i) EXPECT_EQ(words[i], e.firstWords[i]) << "word " << i;
    if (e.blockSize >= 160) {
        // Words 12 to 39 are bytes 48 to 159. They must still hold the filler, since writing
        // defaults there would wipe the preferences stored by the host.
        for (std::size_t i = 12; i < 40; ++i) EXPECT_EQ(words[i], kKept) << "texturePrefs word " << i;
        EXPECT_EQ(op.settings.offsets[static_cast<int>(Setting::texturePrefs)], 48);
    }
    // Word 40 is the field at offset 160, which exists just in the blocks of 164 bytes.
    if (e.blockSize == 164) {
        EXPECT_EQ(words[40], 0u) << "backgroundScene";
    }
}

TEST_P(VariantTable, FieldOffsetsMatchTheBlock) {
    const Expected& e = GetParam();
    const OperatorVariant& op = *variantNumber(e.number);
    auto at = [&op](Setting s) { return op.settings.offsets[static_cast<int>(s)]; };
    const bool shortBlock = e.blockSize == 40;
    // In the short block both colours sit one word later than in the others: 28 and 32 against 24
    // and 28.
    EXPECT_EQ(at(Setting::lightColour), shortBlock ? 28 : 24);
    EXPECT_EQ(at(Setting::surfaceColour), shortBlock ? 32 : 28);
    // Operator 2 has no reverse setting but has the second scene fields; for the others it is the
    // other way round.
    EXPECT_EQ(at(Setting::reverse), e.number == 2 ? vyn::kAbsent : 8);
    EXPECT_EQ(at(Setting::secondSceneNumber), e.number == 2 ? 36 : vyn::kAbsent);
    EXPECT_EQ(at(Setting::secondMirrorMode), e.number == 2 ? 32 : vyn::kAbsent);
    EXPECT_EQ(at(Setting::backgroundScene), (e.blockSize == 164) ? 160 : vyn::kAbsent);
    EXPECT_EQ(at(Setting::backgroundMode), shortBlock ? vyn::kAbsent : 40);
    // Whatever the field, a present offset must leave room for four bytes, so an offset of 36 is
    // the last that fits a block of 40.
    for (int16_t offset : op.settings.offsets) {
        if (offset != vyn::kAbsent) {
            EXPECT_LE(offset + 4, static_cast<int>(e.blockSize));
        }
    }
}

TEST_P(VariantTable, CodesAsListedAndUniqueWithinTheOperator) {
    const Expected& e = GetParam();
    const OperatorVariant& op = *variantNumber(e.number);
    const vyn::BufferCodes& b = op.bufferCodes;
    const vyn::FieldCodes& f = op.fieldCodes;
    // The order of this list must match initCodes. An operator without a background buffer or a
    // second scene has 0 in that place.
    EXPECT_EQ((std::vector<int>{b.frameBuffer, b.backgroundBuffer, b.edgeMask, b.sampleTile, b.depthBuffer,
                                b.screenPoints, b.worldPoints, b.textureSlots, b.sceneLoad, b.secondSceneLoad}),
              e.initCodes);
    EXPECT_EQ((std::vector<int>{f.fieldA, f.fieldB, f.pictureA, f.pictureB}), e.fieldCodes);
    // A multiset keeps repeated codes, so count() can find them; a plain set would merge them
    // silently. The codes for the installation path and for a field that is too large are not in
    // the expected table but must be unique too.
    std::multiset<int> all = {b.frameBuffer, b.edgeMask,     b.sampleTile, b.depthBuffer,      b.screenPoints,
                              b.worldPoints, b.textureSlots, b.sceneLoad,  b.installationPath, f.fieldA,
                              f.fieldB,      f.pictureA,     f.pictureB,   f.fieldTooLarge};
    // A code of 0 means that the operator lacks the step. Operator 1 has 0 for both the background
    // buffer and the second scene, which would count as a duplicate if the zeros were added.
    if (b.backgroundBuffer) all.insert(b.backgroundBuffer);
    if (b.secondSceneLoad) all.insert(b.secondSceneLoad);
    for (int code : all) EXPECT_EQ(all.count(code), 1u) << "code " << code << " of " << e.name;
}

INSTANTIATE_TEST_SUITE_P(Operators, VariantTable, ::testing::ValuesIn(kExpected),
                         [](const auto& info) { return std::string(info.param.name); });

// The pipeline rules that make the operators differ.
TEST(VariantRules, EachOperatorDiffersWhereItShould) {
    using vyn::BackgroundRule;
    using vyn::PassRule;
    using vyn::ReverseRule;
    EXPECT_EQ(vyn::vyn1Variant().pipeline.background, BackgroundRule::outgoingPicture);
    EXPECT_EQ(vyn::vyn5Variant().pipeline.background, BackgroundRule::colourOrTexture);
    EXPECT_EQ(vyn::vyn2Variant().pipeline.passes, PassRule::twoScenes);
    EXPECT_EQ(vyn::vyn1Variant().pipeline.passes, PassRule::incomingOverOutgoing);
    EXPECT_EQ(vyn::vyn4Variant().pipeline.reverse, ReverseRule::nonZero);
    EXPECT_EQ(vyn::vyn5Variant().pipeline.reverse, ReverseRule::exactlyOne);
    EXPECT_EQ(vyn::vyn3Variant().pipeline.reverse, ReverseRule::never);
    EXPECT_TRUE(vyn::vyn1Variant().pipeline.backwardByDefault);
    EXPECT_TRUE(vyn::vyn1Variant().pipeline.nearestInPreview);
    // Both flags must be set for operator 3. The next line negates an "or", so for operator 4 both
    // must be clear.
    EXPECT_TRUE(vyn::vyn3Variant().pipeline.drawBackFaces && vyn::vyn3Variant().pipeline.lightBothSides);
    EXPECT_FALSE(vyn::vyn4Variant().pipeline.drawBackFaces || vyn::vyn4Variant().pipeline.lightBothSides);
    EXPECT_TRUE(vyn::vyn4Variant().pipeline.planarCoordinates);
    for (int n : {1, 2, 3, 5}) EXPECT_FALSE(variantNumber(n)->pipeline.planarCoordinates) << n;
    EXPECT_FALSE(vyn::vyn1Variant().pipeline.preparesTextures);
}

// The lists of operators the command's help is written from.
TEST(VariantRules, OperatorNamesListTheOperatorsWithAProperty) {
    using vyn::OperatorVariant;
    struct Case {
        // A plain function pointer is enough because the lambdas below capture nothing.
        bool (*has)(const OperatorVariant&);
        const char* names;
    };
    // The cases cover each form of the text: two names are joined by "and", three or more by
    // commas, a single name stands alone, and no match gives an empty text.
    const Case cases[] = {
        {[](const OperatorVariant& v) { return v.pipeline.reverse == vyn::ReverseRule::exactlyOne; }, "vyn1 and vyn5"},
        {[](const OperatorVariant& v) { return v.highestSmoothingChoice >= 3; }, "vyn2, vyn3, vyn4"},
        {[](const OperatorVariant& v) { return v.pipeline.planarCoordinates; }, "vyn4"},
        {[](const OperatorVariant&) { return true; }, "vyn1, vyn2, vyn3, vyn4, vyn5"},
        {[](const OperatorVariant&) { return false; }, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(vyn::operatorNames(c.has), c.names);
    const auto all = vyn::allVariants();
    ASSERT_EQ(all.size(), 5u);
    // Addresses are compared, so allVariants() must hand out the same objects as the single
    // functions, not copies, with operator n at index n - 1.
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(&all[n - 1], variantNumber(n)) << n;
}

} // namespace
