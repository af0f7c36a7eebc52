/*
 * Tests ZFileSpec, which names a file or folder in one of several forms: item form for something
 * that exists, path form for something that does not, and child form after its leaf name was
 * replaced. ResolveItemIdList moves a spec between these forms according to what is on disk. The
 * tests follow paths, names, comparison, navigation, conversion and deletion through these forms.
 * Calls that can fail return 0 for success and mostly 2 when there is nothing to find.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "vantorcommon/ZFileSpec.h"

namespace {

using pluginhost_testing::TempFolder;

// Goes through SetUTF8 so that names outside ASCII survive.
Tarvik::CString S(const std::string& text)
{
    Tarvik::CString s;
    s.SetUTF8(text.c_str());
    return s;
}

// Gives an empty string when the spec has no full path.
std::string FullPath(const ZFileSpec& spec, bool includeName = true)
{
    Tarvik::CString out;
    if (spec.GetFullPath(out, includeName) != 0)
        return std::string();
    return out.ToUTF8();
}

TEST(ZFileSpec, FormsAndFullPaths)
{
    TempFolder t;
    std::string file = t.File("Photo.Final.JPG");
    std::string folder = t.Folder("album");
    ZFileSpec f(S(file));
    EXPECT_TRUE(f.IsItemForm());
    EXPECT_EQ(FullPath(f), file);
    // Without the name, a file yields its parent folder, while a folder below yields itself either
    // way.
    EXPECT_EQ(FullPath(f, false), t.path + "/");
    ZFileSpec d(S(folder));
    EXPECT_EQ(FullPath(d), folder + "/");
    EXPECT_EQ(FullPath(d, false), folder + "/");
    EXPECT_TRUE(d.IsFolder());
    EXPECT_FALSE(f.IsFolder());
    // Doubled slashes and "." steps are removed from the path.
    ZFileSpec slashed(S(t.path + "//album/./"));
    EXPECT_EQ(FullPath(slashed), folder + "/");

    std::string missing = t.path + "/later.png";
    ZFileSpec m(S(missing));
    EXPECT_TRUE(m.IsPathForm());
    EXPECT_EQ(FullPath(m), missing);
    EXPECT_EQ(FullPath(m, false), t.path + "/");
    // Resolving fails while the file is missing. Once it has been created, the same spec turns
    // into item form.
    EXPECT_EQ(m.ResolveItemIdList(), 2);
    t.File("later.png");
    EXPECT_EQ(m.ResolveItemIdList(), 0);
    EXPECT_TRUE(m.IsItemForm());

    ZFileSpec empty;
    // Starts with text to show that a failing GetFullPath empties its output.
    Tarvik::CString out("x");
    EXPECT_EQ(empty.GetFullPath(out), 2);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(ZFileSpec, NamesAndExtensions)
{
    struct Case {
        const char* path;
        const char* name;
        const char* base;
        const char* extension;
        const char* lowerExtension;
    } cases[] = {
        {"/nowhere/Photo.Final.JPG", "Photo.Final.JPG", "Photo.Final", "JPG", "jpg"},
        {"/nowhere/README", "README", "README", "", ""},
        {"/nowhere/._x.jpg", "._x.jpg", "._x", "jpg", "jpg"},
        {"/nowhere/dir.d/file", "file", "file", "", ""},
        {"/nowhere/trailing.", "trailing.", "trailing", "", ""},
        {"/nowhere/Kyrillisch.\xD0\x96Pdf", "Kyrillisch.\xD0\x96Pdf", "Kyrillisch", "\xD0\x96Pdf", "\xD0\x96pdf"},
    };
    // None of these paths needs to exist: names are taken from the text. The last dot divides the
    // name, a dot in a parent folder does not count, and lowering touches ASCII letters only, so
    // the Cyrillic capital stays while P becomes p.
    for (const Case& c : cases) {
        Tarvik::CString path;
        path.SetUTF8(c.path);
        ZFileSpec spec{path};
        EXPECT_EQ(spec.GetName().ToUTF8(), c.name) << c.path;
        EXPECT_EQ(spec.GetName(false).ToUTF8(), c.base) << c.path;
        EXPECT_EQ(spec.GetExtension().ToUTF8(), c.extension) << c.path;
        EXPECT_EQ(spec.GetLowerExtension(), c.lowerExtension) << c.path;
        EXPECT_EQ(spec.GetPathUTF8(), c.path);
        // Copied after the extension was asked for, so the copy has to answer correctly from that
        // state as well.
        ZFileSpec copy(spec);
        EXPECT_EQ(copy.GetExtension().ToUTF8(), c.extension) << c.path;
    }
}

// A spec that has answered its extension and then takes another's place answers for the new name.
TEST(ZFileSpec, ReplacedSpecAnswersForItsNewName)
{
    struct Case {
        const char* how;
        // Lambdas without captures convert to this pointer, which lets the table hold a different
        // way of replacing in each row.
        void (*replace)(ZFileSpec& target, const ZFileSpec& source);
        const char* source;
        const char* extension;  // of the source's name (or of its parent's, for GetParent)
    } cases[] = {
        {"operator=", [](ZFileSpec& t, const ZFileSpec& s) { t = s; }, "/nowhere/b.png", "png"},
        {"Assign", [](ZFileSpec& t, const ZFileSpec& s) { t.Assign(s); }, "/nowhere/b.tiff", "tiff"},
        {"Assign of a name without one", [](ZFileSpec& t, const ZFileSpec& s) { t.Assign(s); }, "/nowhere/README", ""},
        {"GetParent", [](ZFileSpec& t, const ZFileSpec& s) { s.GetParent(t); }, "/nowhere/dir.d/c.gif", "d"},
    };
    for (const Case& c : cases) {
        ZFileSpec target{Tarvik::CString("/nowhere/a.jpg")};
        // Asking first matters: an extension remembered from a.jpg must not outlive the
        // replacement.
        ASSERT_EQ(target.GetExtension().ToUTF8(), "jpg");
        c.replace(target, ZFileSpec{Tarvik::CString(c.source)});
        EXPECT_EQ(target.GetExtension().ToUTF8(), c.extension) << c.how;
    }
}

TEST(ZFileSpec, Equality)
{
    TempFolder t;
    std::string folder = t.Folder("Album");
    std::string file = t.File("a.jpg");
    // Trailing slashes and "." steps make no difference, nor does letter case in the pair of
    // missing files. A longer name or a child of the folder is not equal.
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {file, file, true},
        {file, t.path + "/./a.jpg", true},
        {folder, folder + "/", true},
        {t.path + "/Missing.JPG", t.path + "/missing.jpg", true},
        {t.path + "/missing", t.path + "/missing/", true},
        {t.path + "/missing", t.path + "/missing2", false},
        {file, t.path + "/b.jpg", false},
        {folder, folder + "/a.jpg", false},
    };
    for (const Case& c : cases) {
        ZFileSpec a(S(c.a)), b(S(c.b));
        EXPECT_EQ(a.IsEqual(b), c.equal) << c.a << " vs " << c.b;
        // The two comparisons must stay exact opposites.
        EXPECT_EQ(a.IsNotEqual(b), !c.equal) << c.a << " vs " << c.b;
    }
    ZFileSpec x(S(t.path + "/a")), y(S(t.path + "/b"));
    EXPECT_TRUE(x.IsLess(y));
    EXPECT_FALSE(y.IsLess(x));
    EXPECT_TRUE(ZFileSpec().IsEqual(ZFileSpec()));
}

TEST(ZFileSpec, ParentsAndRoot)
{
    TempFolder t;
    std::string file = t.File("a.jpg");
    ZFileSpec parent;
    ZFileSpec(S(file)).GetParent(parent);
    EXPECT_EQ(FullPath(parent), t.path + "/");
    ZFileSpec missing(S(t.path + "/no/such/file"));
    missing.GetParent(parent);
    // The parent does not exist, so unlike the one above it is not known as a folder and gets no
    // trailing slash.
    EXPECT_EQ(FullPath(parent), t.path + "/no/such");
    ZFileSpec root(S("/"));
    EXPECT_TRUE(root.IsDesktop());
    EXPECT_FALSE(ZFileSpec(S(file)).IsDesktop());
    // The root has no parent. The output still held the previous answer and must be emptied, not
    // left alone.
    root.GetParent(parent);
    EXPECT_TRUE(parent.IsEmpty());
    ZFileSpec empty;
    empty.GetParent(parent);
    EXPECT_TRUE(parent.IsEmpty());
    ZFileSpec(S("/tmp")).GetParent(parent);
    // The parent of /tmp is the root, which is what IsDesktop recognises.
    EXPECT_TRUE(parent.IsDesktop());
    EXPECT_FALSE(ZFileSpec(S(file)).IsVolume());
    // On Linux /proc is a mount point of its own; the temporary file is not.
    EXPECT_TRUE(ZFileSpec(S("/proc")).IsVolume());
}

TEST(ZFileSpec, ChildrenAndSiblings)
{
    TempFolder t;
    std::string folder = t.Folder("lib");
    t.File("lib/core.bin");
    std::string file = t.File("a.jpg");
    ZFileSpec child;
    EXPECT_EQ(ZFileSpec(S(folder)).FindChild(Tarvik::CString("core.bin"), child), 0);
    EXPECT_EQ(FullPath(child), folder + "/core.bin");
    // The child is filled in even when it is not found, so a caller can go on to create it; the
    // return value alone tells the cases apart.
    EXPECT_EQ(ZFileSpec(S(folder)).FindChild(Tarvik::CString("none"), child), 2);
    EXPECT_EQ(FullPath(child), folder + "/none");
    EXPECT_EQ(ZFileSpec(S(t.path + "/gone")).FindChild(Tarvik::CString("x"), child), 2);

    ZFileSpec sibling(S(file));
    sibling.SetLeafName(Tarvik::CString("b.png"));
    EXPECT_TRUE(sibling.IsChildForm());
    EXPECT_EQ(sibling.GetExtension().ToUTF8(), "png");
    EXPECT_EQ(FullPath(sibling), t.path + "/b.png");
    // No b.png exists, so resolving fails, but it still turns the child form into path form.
    EXPECT_EQ(sibling.ResolveItemIdList(), 2);
    EXPECT_TRUE(sibling.IsPathForm());
}

TEST(ZFileSpec, PathConversions)
{
    TempFolder t;
    std::string file = t.File("ü.jpg");
    ZFileSpec f(S(file));
    Tarvik::CObjectBlock ansi;
    EXPECT_EQ(f.GetPathANSI(ansi), 0);
    // Read as a C string, so the block has to include the terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ansi.GetData())), file);
    UTF16PathBuffer units;
    EXPECT_EQ(f.NewPathUTF16(units.buffer), 0);
    EXPECT_EQ(f.NewPathUTF16(units.buffer), 0);  // the first buffer is freed
    ASSERT_NE(units.buffer, nullptr);
    EXPECT_EQ(Tarvik::CString(units.buffer).ToUTF8(), file);
    // On failure the buffer is freed and set to null, so no path from an earlier call remains.
    EXPECT_EQ(ZFileSpec().NewPathUTF16(units.buffer), 2);
    EXPECT_EQ(units.buffer, nullptr);

    char buffer[260];
    EXPECT_EQ(f.CopyPathANSI(buffer), 0);
    EXPECT_EQ(std::string(buffer), file);
    // The slash and 258 letters are 259 characters, which with the terminating zero exactly fill
    // the 260 bytes. One more letter is refused with -1.
    std::string fits = "/" + std::string(258, 'a');
    EXPECT_EQ(ZFileSpec(S(fits)).CopyPathANSI(buffer), 0);
    EXPECT_EQ(ZFileSpec(S(fits + "b")).CopyPathANSI(buffer), -1);
    EXPECT_EQ(ZFileSpec().CopyPathANSI(buffer), -1);

    Tarvik::CFile entry;
    EXPECT_EQ(f.ToFile(entry), 0);
    EXPECT_TRUE(entry.IsFile());
    Tarvik::CVolEntry* vol = nullptr;
    EXPECT_EQ(ZFileSpec(S(t.path)).NewVolEntry(vol), 0);
    ASSERT_NE(vol, nullptr);
    EXPECT_TRUE(vol->IsDirectory());
    // The entry made by NewVolEntry belongs to the caller.
    delete vol;
}

TEST(ZFileSpec, UTF16PathsAndItemLists)
{
    TempFolder t;
    const std::string file = t.File("\xC3\xBC.jpg");
    // The temporary folder's path is ASCII; the name's "ü" is the one unit 0xFC.
    const std::u16string expected = std::u16string(t.path.begin(), t.path.end()) + u"/\u00FC.jpg";
    Tarvik::CObjectBlock units;
    ASSERT_EQ(ZFileSpec(S(file)).GetPathUTF16(units), 0);
    // The size counts bytes, two for each UTF-16 unit.
    ASSERT_EQ(units.GetSize(), expected.size() * 2);  // no terminating unit
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(units.GetData()), expected.size()), expected);
    // An empty spec is no error here and gives an empty block, whereas NewPathUTF16 returns 2 for
    // it.
    EXPECT_EQ(ZFileSpec().GetPathUTF16(units), 0);
    EXPECT_EQ(units.GetSize(), 0u);

    // The list of a spec that names something is its item's path; a missing file has none.
    Tarvik::CString list("unchanged");
    EXPECT_EQ(ZFileSpec(S(file)).GetItemIdList(list), 0);
    EXPECT_EQ(list.ToUTF8(), file);
    const std::string later = t.path + "/later.png";
    const ZFileSpec missing(S(later));
    list = "unchanged";
    EXPECT_EQ(missing.GetItemIdList(list), 2);
    // Here a failure leaves the output untouched, unlike GetFullPath, which clears it.
    EXPECT_EQ(list.ToUTF8(), "unchanged");
    t.File("later.png");
    EXPECT_EQ(missing.GetItemIdList(list), 0);  // resolved on a copy: the spec keeps its form
    EXPECT_EQ(list.ToUTF8(), later);
    EXPECT_TRUE(missing.IsPathForm());
}

TEST(ZFileSpec, Delete)
{
    TempFolder t;
    std::string file = t.File("gone.txt");
    t.Folder("tree/deeper");
    t.File("tree/deeper/x");
    EXPECT_EQ(ZFileSpec(S(file)).Delete(), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    // A folder goes together with everything below it.
    EXPECT_EQ(ZFileSpec(S(t.path + "/tree")).Delete(), 0);
    EXPECT_FALSE(std::filesystem::exists(t.path + "/tree"));
    // The file was already deleted above, so a second attempt reports 2.
    EXPECT_EQ(ZFileSpec(S(file)).Delete(), 2);
}

}  // namespace
