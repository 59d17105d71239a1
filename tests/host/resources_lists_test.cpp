// Resource texts and pictures, message queues and the host's lists.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "host/hostgui.h"
#include "host/hostlist.h"
#include "host/hostmsgq.h"
#include "host/hostres.h"
#include "hostsim/gui.h"
#include "tests/host/host_fixture.h"

namespace vyn::testing {
namespace {

using ResourcesTest = HostTest;

TEST_F(ResourcesTest, OperatorTextsByNumber) {
    void* table = resLoadStrings("vyn_ops");
    ASSERT_NE(table, nullptr);
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {110, "Scene"},   {111, "Scene 1"}, {123, "Scene 13"},         {124, "Scene 14"}, {171, "Forward"},
        {172, "Reverse"}, {189, "Preview"}, {190, "Edge smoothing"},   {191, "Off"},      {192, "4 x 4"},
        {298, "8 x 8"},   {600, "16 x 16"}, {299, "Settings archive"}, {997, "%"},
    };
    for (const auto& c : cases) EXPECT_STREQ(resGetString(table, c.number), c.text) << c.number;
    // The wording of these texts is left open. They must exist and must not start with '<', the
    // first character of the placeholder given for unknown numbers.
    for (int number : {150, 160, 170, 180, 181, 182, 183, 184, 185, 186, 187, 188, 193, 194, 195, 196, 197}) {
        const std::string text = resGetString(table, number);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text[0], '<') << number << " is a placeholder";
    }
    resFreeStrings(table);
    EXPECT_EQ(liveResourceTables(), 0);
}

TEST_F(ResourcesTest, LoadedOperatorTextsComeFirstTheHostsOwnFillIn) {
    char pattern[] = "/tmp/vyn-texts-XXXXXX";
    ASSERT_NE(::mkstemp(pattern), -1);
    // mkstemp replaces the X characters in place, so the path is taken from the array after the
    // call.
    const std::string path = pattern;
    std::FILE* file = std::fopen(path.c_str(), "w");
    // A line holds a number, a space and the text, which may itself contain spaces; a line
    // starting with # is skipped.
    std::fputs("# texts\n111 Cube turns left\n189 Show\n", file);
    std::fclose(file);
    std::string why;
    ASSERT_TRUE(loadOperatorTexts(path, why)) << why;
    void* table = resLoadStrings("vyn_ops");
    EXPECT_STREQ(resGetString(table, 111), "Cube turns left");
    EXPECT_STREQ(resGetString(table, 189), "Show");
    EXPECT_STREQ(resGetString(table, 160), "Mirror") << "the host's own text where the file gives none";
    resFreeStrings(table);
    // Loaded texts belong to the group vyn_ops, so the same number in another group still gives
    // that group's placeholder.
    void* other = resLoadStrings("other");
    EXPECT_STREQ(resGetString(other, 111), "<other 111>") << "only the operators' group";
    resFreeStrings(other);

    // A malformed file loads nothing: the host's own texts serve.
    file = std::fopen(path.c_str(), "w");
    std::fputs("111 Cube\n111 Again\n", file);
    std::fclose(file);
    EXPECT_FALSE(loadOperatorTexts(path, why));
    EXPECT_NE(why.find(":2: text 111 given twice"), std::string::npos) << why;
    table = resLoadStrings("vyn_ops");
    // A failed load also drops what an earlier load gave: the answer is neither "Cube" from this
    // file nor "Cube turns left" from the previous one.
    EXPECT_STREQ(resGetString(table, 111), "Scene 1");
    resFreeStrings(table);
    std::remove(path.c_str());
    // With the file gone the load fails for a different reason, and the message must say so.
    EXPECT_FALSE(loadOperatorTexts(path, why));
    EXPECT_NE(why.find("cannot be read"), std::string::npos);
}

TEST_F(ResourcesTest, PictureHandlesNameTheirInstalledFiles) {
    char pattern[] = "/tmp/vyn-pictures-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // Empty files are enough, because the lookup concerns the name and the file's existence and
    // not its content. The name is the group, an underscore, the number and .png.
    for (const char* name : {"gui_33.png", "vyn_ops_600.png"}) std::fclose(std::fopen((dir + "/" + name).c_str(), "w"));
    setPictureDirectory(dir);
    void* own = resLoadImages("vyn_ops");
    void* toolkit = hgGetGuiResource();
    EXPECT_EQ(pictureFile(resGetImage(toolkit, 33)), dir + "/gui_33.png");
    EXPECT_EQ(pictureFile(resGetImage(own, 600)), dir + "/vyn_ops_600.png");
    // Number 600 exists for vyn_ops but not for gui, and the reverse holds for 33 below. A handle
    // must therefore keep its group as well as its number.
    EXPECT_EQ(pictureFile(resGetImage(toolkit, 600)), "") << "no such file";
    EXPECT_EQ(pictureFile(resGetImage(own, 33)), "") << "the group is part of the name";
    // The handle is fetched before the group is freed and looked up afterwards, which has to give
    // an empty name instead of reading released memory.
    void* freed = resGetImage(own, 600);
    resFreeImages(own);
    EXPECT_EQ(pictureFile(freed), "") << "a freed group's pictures name nothing";
    EXPECT_EQ(pictureFile(nullptr), "");
    // rmdir removes empty directories only, so the files go first.
    for (const char* name : {"gui_33.png", "vyn_ops_600.png"}) std::remove((dir + "/" + name).c_str());
    ::rmdir(dir.c_str());
}

TEST_F(ResourcesTest, UnknownNumbersGiveAStablePlaceholderNeverNull) {
    void* table = resLoadStrings("vyn_ops");
    const char* first = resGetString(table, 4242);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "<vyn_ops 4242>");
    // The pointers are compared, not the characters: asking again must return the same storage.
    EXPECT_EQ(resGetString(table, 4242), first); // the same text until the table is freed
    const char* scene = resGetString(table, 110);
    // Callers keep the returned pointers, so a table that grows must not relocate texts it has
    // already handed out.
    resGetString(table, 1); // more texts do not move the earlier ones
    EXPECT_STREQ(scene, "Scene");
    resFreeStrings(table);

    void* other = resLoadStrings("elsewhere");
    EXPECT_STREQ(resGetString(other, 110), "<elsewhere 110>");
    resFreeStrings(other);
    EXPECT_EQ(faults(), 0);
    EXPECT_NE(resGetString(other, 110), nullptr); // freed: a fault, still a text
    // The second release is refused and counted, which with the lookup above makes two faults.
    resFreeStrings(other);
    EXPECT_EQ(faults(), 2);
}

TEST_F(ResourcesTest, PictureHandlesAreStableDistinctAndNamedByGroup) {
    ScriptedGuiDriver driver;
    setGuiDriver(&driver);
    void* own = resLoadImages("vyn_ops");
    void* toolkit = hgGetGuiResource();
    ASSERT_NE(own, nullptr);
    ASSERT_NE(toolkit, nullptr);
    // The toolkit's picture group is shared: repeated calls give the same handle, while own is a
    // separate group that its caller must free.
    EXPECT_EQ(hgGetGuiResource(), toolkit);
    void* a = resGetImage(toolkit, 33);
    void* b = resGetImage(toolkit, 551);
    void* c = resGetImage(own, 600);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    // Handles differ both within a group and between groups, yet the same group and number give
    // the same handle again.
    EXPECT_NE(b, c);
    EXPECT_EQ(resGetImage(toolkit, 33), a);
    EXPECT_EQ(liveResourceTables(), 1); // the toolkit's group is not the operator's to free

    // Header and nodes come from calloc because hostListRelease frees them.
    EntryList* list = static_cast<EntryList*>(std::calloc(1, sizeof(EntryList)));
    hostListInit(list);
    for (void* picture : {a, c}) {
        EntryNode* node = static_cast<EntryNode*>(std::calloc(1, sizeof(EntryNode)));
        node->kind = ENTRY_KIND_PICTURE;
        node->content = picture;
        hostListAppend(list, node);
    }
    hgAddPopup(nullptr, 178, 8, 236, 23, list, 0, "Mirror", 0, 0);
    // Argument 5 is the entry list, counting from 0. It is recorded as text, with each picture
    // named by its group and number, so the record does not depend on pointer values.
    EXPECT_EQ(driver.callsNamed("hgAddPopup")[0].args[5], "[picture gui:33, picture vyn_ops:600]");
    hostListRelease(list);
    resFreeImages(own);
    resFreeImages(toolkit); // never the operator's: a fault, and it stays
    // The refused release leaves the toolkit's handles valid and unchanged.
    EXPECT_EQ(resGetImage(toolkit, 33), a);
    EXPECT_EQ(liveResourceTables(), 0);
    EXPECT_EQ(faults(), 1);
}

// Equal arguments must still give separate queues, so a handle cannot be derived from the
// arguments.
TEST_F(ResourcesTest, QueuesAreDistinctHandles) {
    void* a = msgQCreate(10, 44, 0);
    void* b = msgQCreate(10, 44, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
}

// Entry lists as the operators build them: calloc'ed header and nodes. The
// release frees all of them (the address sanitizer's leak check proves it).
class ListTest : public HostTest {
protected:
    // hostListInit has to run before the list is used, as hostListRelease treats a header that was
    // not initialised as a fault and frees nothing.
    static EntryList* newList() {
        EntryList* list = static_cast<EntryList*>(std::calloc(1, sizeof(EntryList)));
        hostListInit(list);
        return list;
    }
    // The node holds the caller's pointer, so the text must outlive the node; the callers here
    // pass string literals. The links start out as null through calloc.
    static EntryNode* newText(const char* text) {
        EntryNode* node = static_cast<EntryNode*>(std::calloc(1, sizeof(EntryNode)));
        node->kind = ENTRY_KIND_TEXT;
        node->content = text;
        return node;
    }
};

TEST_F(ListTest, AppendLinksInOrderBothWays) {
    // The counts cover the special shapes: with 0 both ends are null, with 1 the same node is head
    // and tail, and 2 is the smallest list with links between nodes.
    for (int count : {0, 1, 2, 14}) {
        EntryList* list = newList();
        std::vector<EntryNode*> nodes;
        for (int i = 0; i < count; ++i) {
            nodes.push_back(newText("entry"));
            hostListAppend(list, nodes.back());
        }
        EXPECT_EQ(list->count, static_cast<uint32_t>(count));
        EXPECT_EQ(list->head, count ? nodes.front() : nullptr);
        EXPECT_EQ(list->tail, count ? nodes.back() : nullptr);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(nodes[i]->next, i + 1 < count ? nodes[i + 1] : nullptr);
            EXPECT_EQ(nodes[i]->previous, i > 0 ? nodes[i - 1] : nullptr);
        }
        hostListRelease(list);
    }
    EXPECT_EQ(faults(), 0);
}

TEST_F(ListTest, AppendingANodeTwiceIsAFaultNotACycle) {
    EntryList* list = newList();
    EntryNode* a = newText("a");
    EntryNode* b = newText("b");
    hostListAppend(list, a);
    hostListAppend(list, b);
    // Linking a again behind b would make a loop and let the release free it twice. The call is
    // refused, so the count stays 2 and b remains the last node.
    hostListAppend(list, a);
    // A null node is ignored without a fault, which is why one fault is expected for the two
    // refused calls.
    hostListAppend(list, nullptr);
    EXPECT_EQ(list->count, 2u);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(faults(), 1);
    hostListRelease(list); // frees a and b once each
}

TEST_F(ListTest, ReleaseOfAListNeverInitialisedIsAFaultAndFreesNothing) {
    EntryList stray{};
    hostListRelease(&stray); // not from calloc: freeing it would be fatal
    // A null list is passed over silently; the single fault comes from the stray header.
    hostListRelease(nullptr);
    EXPECT_EQ(faults(), 1);
}

TEST_F(ListTest, PopupRecordShowsTheEntriesInListOrder) {
    ScriptedGuiDriver driver;
    setGuiDriver(&driver);
    EntryList* list = newList();
    hostListAppend(list, newText("Forward"));
    hostListAppend(list, newText("Reverse"));
    const uint32_t popup = hgAddPopup(nullptr, 178, 62, 236, 23, list, 1, "Direction", 0, 0);
    // The list may be released as soon as the popup exists, because the driver holds the entries
    // as strings of its own and the checks below read those.
    hostListRelease(list);
    const ElementInfo* element = driver.findHandle(popup);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->entries, (std::vector<std::string>{"text \"Forward\"", "text \"Reverse\""}));
    // The current entry is a zero-based index, so 1 selects "Reverse".
    EXPECT_EQ(element->current, 1u);
    // Lists appear under numbered names such as list1 instead of addresses, so the whole record
    // can be compared as text, including the order of calls.
    EXPECT_EQ(
        driver.callTexts(),
        (std::vector<std::string>{
            "hostListInit(list1)", "hostListAppend(list1, text \"Forward\")", "hostListAppend(list1, text \"Reverse\")",
            "hgAddPopup(null, 178, 62, 236, 23, [text \"Forward\", text \"Reverse\"], 1, \"Direction\", 0, 0)",
            "hostListRelease(list1)"}));
}

} // namespace
} // namespace vyn::testing
