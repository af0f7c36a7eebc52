/*
 * Checks the colour profile wrapper: making profiles, turning them into ICC bytes and back,
 * comparing and describing them, counting references, and choosing a default CMYK profile.
 * Failures are provoked by replacing entries in a PatchedEngine's procs table. The replacements
 * capture nothing, so they report and take their settings through globals, which a test must set
 * before it relies on them. Depending on the call, an engine status ends up as an exception, as
 * false or as empty text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "EngineFakes.h"
#include "thumbmeta/HWL.h"

namespace ThumbMetaLib {
namespace {

using hwl::FourCC;
using testing::PatchedEngine;

// make is a plain function pointer, so makers with the same signature can share one loop.
struct Builtin {
    const char* name;
    HWLProfileRef (*make)();
    const char* description;
};

TEST(HWL, BuiltInProfilesRoundTripThroughICCBytes)
{
    const Builtin builtins[] = {{"sRGB", MakeSRGBProfile, nullptr}, {"XYZ", MakeXYZProfile, nullptr},
                                {"GZ98", MakeProfileGZ98, nullptr}, {"Gray", MakeDefaultGrayProfile, nullptr},
                                {"Lab", MakeLabProfile, nullptr},   {"CalCMYK", MakeCalibratedCMYKProfile, nullptr}};
    for (const Builtin& b : builtins) {
        HWLProfileRef p = b.make();
        ASSERT_FALSE(p.IsNull()) << b.name;
        EXPECT_TRUE(IsProfileValid(p)) << b.name;
        Tarvik::CMemoryBlock bytes = GetProfileICCData(p);
        // An ICC header is 128 bytes long and carries the signature "acsp" at byte 36. Asserting
        // the size first also keeps the comparison below inside the block.
        ASSERT_GT(bytes.GetSize(), 128u) << b.name;
        EXPECT_EQ(std::memcmp(bytes.GetData() + 36, "acsp", 4), 0) << b.name;
        HWLProfileRef back = MakeProfileFromICC(bytes);
        EXPECT_TRUE(ProfilesEqual(p, back)) << b.name;
        EXPECT_EQ(GetProfileDescription(back).ToUTF8(), GetProfileDescription(p).ToUTF8()) << b.name;
        // Two empty descriptions would pass the comparison above, so the text is also required to
        // be non-empty.
        EXPECT_FALSE(GetProfileDescription(p).IsEmpty()) << b.name;
    }
}

TEST(HWL, DistinctSpacesDiffer)
{
    EXPECT_FALSE(ProfilesEqual(MakeSRGBProfile(), MakeProfileGZ98()));
    EXPECT_FALSE(ProfilesEqual(MakeDefaultGrayProfile(), MakeLabProfile()));
    EXPECT_TRUE(ProfilesEqual(MakeSRGBProfile(), MakeSRGBProfile()));
    // Without a monitor to ask about, the monitor profile equals sRGB.
    EXPECT_TRUE(ProfilesEqual(MakeSRGBProfile(), MakeMonitorProfile(nullptr)));
}

TEST(HWL, NullProfiles)
{
    // Two null profiles are equal, while a null and a real one differ whichever comes first. The
    // queries answer with false or something empty instead of raising, and empty ICC bytes give a
    // null profile, unlike the malformed bytes in the next test.
    HWLProfileRef null;
    EXPECT_TRUE(ProfilesEqual(null, HWLProfileRef()));
    EXPECT_FALSE(ProfilesEqual(null, MakeSRGBProfile()));
    EXPECT_FALSE(ProfilesEqual(MakeSRGBProfile(), null));
    EXPECT_FALSE(IsProfileValid(null));
    EXPECT_TRUE(GetProfileDescription(null).IsEmpty());
    EXPECT_EQ(GetProfileICCData(null).GetSize(), 0u);
    EXPECT_TRUE(MakeProfileFromICC(Tarvik::CMemoryBlock()).IsNull());
    EXPECT_EQ(null.Retain(), nullptr);
}

TEST(HWL, BadBytesRaiseTheEngineStatus)
{
    // 200 bytes are more than a full ICC header, so the block is not merely too short; its content
    // is wrong as well.
    Tarvik::CMemoryBlock junk(200);
    std::memset(junk.GetData(), 0x5A, 200);
    try {
        MakeProfileFromICC(junk);
        FAIL() << "no exception";
    } catch (const HWLException& e) {
        Tarvik::CString text;
        e.GetErrorText(text);
        // The status appears in the message as a signed decimal number, hence the int32_t cast.
        std::string expected = "A color management error has occurred.  Error code: " +
                               std::to_string(int32_t(platform::color::status::kBadProfile));
        EXPECT_EQ(text.ToUTF8(), expected);
        EXPECT_FALSE(e.IsSilent());
        EXPECT_FALSE(e.WantsAlert());
    }
}

// Counts engine references to check that copies, moves and assignment keep one each.
int g_references = 0;

TEST(HWL, ReferencesFollowCopiesAndAssignment)
{
    PatchedEngine engine;
    // Counts, then forwards so that the engine's own count stays right. Forwarding goes through
    // EngineProcs; GetProcs returns the patched table and would call this function again without
    // end.
    engine.procs.ReferenceProfile = [](hwl::Profile* p) {
        ++g_references;
        hwl::EngineProcs().ReferenceProfile(p);
    };
    engine.procs.UnReferenceProfile = [](hwl::Profile* p) {
        --g_references;
        hwl::EngineProcs().UnReferenceProfile(p);
    };
    g_references = 0;
    {
        // The count runs as follows: copying into b gives 1, assigning to c gives 2, and
        // self-assignment and the move into d leave 2. Retain gives 3, the explicit release 2, and
        // emptying b 1. At the end of the block a and d release one reference each, giving -1.
        HWLProfileRef a = MakeSRGBProfile();  // creation reference, not counted
        HWLProfileRef b(a);
        EXPECT_EQ(g_references, 1);
        HWLProfileRef c;
        c = b;
        EXPECT_EQ(g_references, 2);
        // Self-assignment must not give up the reference before taking it again, or the profile
        // could be destroyed in between.
        HWLProfileRef& same = c;
        c = same;
        EXPECT_EQ(g_references, 2);
        HWLProfileRef d(std::move(c));
        EXPECT_TRUE(c.IsNull());
        EXPECT_EQ(g_references, 2);
        // Retain hands out a pointer with a reference of its own, which the caller has to release.
        hwl::Profile* raw = a.Retain();
        EXPECT_EQ(g_references, 3);
        hwl::GetProcs().UnReferenceProfile(raw);
        b = HWLProfileRef();
        EXPECT_EQ(g_references, 1);
    }
    EXPECT_EQ(g_references, -1);  // a's creation reference went too
}

TEST(HWL, EqualityFailures)
{
    PatchedEngine engine;
    HWLProfileRef a = MakeSRGBProfile();
    HWLProfileRef b = MakeSRGBProfile();
    // The fake reports equality and a failure together, and the failure must win: the output is
    // ignored and the answer is false. Only kMemFull, set further down, is raised as an exception.
    engine.procs.ProfilesEqual = [](hwl::Profile*, hwl::Profile*, bool* eq) -> hwl::Status {
        *eq = true;
        return FourCC('b', 'a', 'd', '!');
    };
    EXPECT_FALSE(ProfilesEqual(a, b));
    engine.procs.ProfilesEqual = [](hwl::Profile*, hwl::Profile*, bool*) -> hwl::Status { return hwl::kMemFull; };
    EXPECT_THROW(ProfilesEqual(a, b), HWLException);
}

TEST(HWL, ValidityNeverRaises)
{
    PatchedEngine engine;
    // The same kMemFull that makes ProfilesEqual throw only makes a profile count as invalid here.
    engine.procs.QueryProfile = [](hwl::Profile*, uint32_t, uint32_t*) -> hwl::Status { return hwl::kMemFull; };
    EXPECT_FALSE(IsProfileValid(MakeSRGBProfile()));
}

uint32_t g_capacityAsked = 0;

TEST(HWL, DescriptionAnswers)
{
    PatchedEngine engine;
    HWLProfileRef p = MakeSRGBProfile();
    // A kStringOverflow still yields the part that fitted, "Cut", and zero units at the end are
    // stripped, so six units become "Tail". The no-Unicode status, any other failure and even an
    // exception from the engine give an empty description.
    struct Case {
        hwl::Status (*describe)(hwl::Profile*, char16_t*, uint32_t, uint32_t*);
        const char* expected;
    } cases[] = {
        {[](hwl::Profile*, char16_t* b, uint32_t cap, uint32_t* n) -> hwl::Status {
             g_capacityAsked = cap;
             std::u16string t = u"Cut";
             t.copy(b, 3);
             *n = 3;
             return hwl::kStringOverflow;
         },
         "Cut"},
        {[](hwl::Profile*, char16_t* b, uint32_t, uint32_t* n) -> hwl::Status {
             // The explicit length is needed: built from the literal alone, the string would stop
             // at the first zero and the stripping would go untested.
             std::u16string t(u"Tail\0\0", 6);
             t.copy(b, 6);
             *n = 6;
             return 0;
         },
         "Tail"},
        {[](hwl::Profile*, char16_t*, uint32_t, uint32_t* n) -> hwl::Status {
             *n = 0;
             return hwl::kNoUnicode;
         },
         ""},
        {[](hwl::Profile*, char16_t*, uint32_t, uint32_t*) -> hwl::Status { return FourCC('f', 'a', 'i', 'l'); }, ""},
        {[](hwl::Profile*, char16_t*, uint32_t, uint32_t*) -> hwl::Status { throw std::bad_alloc(); }, ""},
    };
    for (const Case& c : cases) {
        engine.procs.ProfileDescription = c.describe;
        EXPECT_EQ(GetProfileDescription(p).ToUTF8(), c.expected);
    }
    // Only the first fake records the capacity it was offered, so this is the value from that
    // case.
    EXPECT_EQ(g_capacityAsked, 2048u);
}

TEST(HWL, UnboundEngineRaisesBeforeAnyCall)
{
    // The failure is switched on before unbinding, so the next call has to bind again and runs
    // into it.
    platform::binding::fake::SetFailure(platform::binding::fake::Failure::kColorInterfaceUnbound, true);
    hwl::UnbindEngine();
    EXPECT_THROW(MakeSRGBProfile(), std::runtime_error);
    try {
        MakeLabProfile();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "couldn't init CHWL");
    }
    // A null profile is answered without needing the engine, so nothing is raised even while
    // binding fails.
    EXPECT_TRUE(GetProfileDescription(HWLProfileRef()).IsEmpty());
    platform::binding::fake::SetFailure(platform::binding::fake::Failure::kColorInterfaceUnbound, false);
    // A failed binding is not remembered: once the failure is off, the next call binds and works.
    EXPECT_FALSE(MakeSRGBProfile().IsNull());
}

// The default CMYK profile: list answers of a fake engine.
std::vector<std::u16string> g_items;
bool g_failDatabase = false;
bool g_failItem = false;
std::string g_describedProfile;

// The handle is merely the address of g_items in disguise. It must never reach the real engine, so
// the functions that take a list have to be replaced together with this one.
hwl::Status FakeList(hwl::ProfileList** out, uint32_t)
{
    *out = reinterpret_cast<hwl::ProfileList*>(&g_items);
    return 0;
}
hwl::Status FakeCount(hwl::ProfileList*, uint32_t* count)
{
    *count = uint32_t(g_items.size());
    return 0;
}
hwl::Status FakeItem(hwl::ProfileList*, uint32_t i, char16_t* buffer, uint32_t cap, uint32_t* units)
{
    // Reports an error for any index without touching the outputs. Otherwise at most cap units are
    // copied, with no terminator, and the count tells the length.
    if (g_failItem)
        return FourCC('b', 'a', 'd', 'I');
    *units = uint32_t(std::min<size_t>(cap, g_items[i].size()));
    g_items[i].copy(buffer, *units);
    return 0;
}
// Nothing was allocated for the list, so there is nothing to release.
void FakeUnReferenceList(hwl::ProfileList*) {}
hwl::Status FakeDatabase()
{
    return g_failDatabase ? FourCC('d', 'b', '!', '!') : 0;
}
// Records which description was looked up, so a test can tell a failed lookup from one that never
// took place. Every name but "missing" yields a Lab profile, which cannot be mistaken for the
// calibrated CMYK one.
hwl::Status FakeFromDescription(hwl::Profile** out, const std::string& description)
{
    g_describedProfile = description;
    if (description == "missing")
        return platform::color::status::kNotFound;
    return hwl::EngineProcs().ProfileFromCode(out, platform::color::code::kLabD50);  // a marker profile
}

TEST(HWL, DefaultCMYKProfileChoice)
{
    PatchedEngine engine;
    engine.procs.MakeProfileList = FakeList;
    engine.procs.ProfileListCount = FakeCount;
    engine.procs.ProfileListItemDescription = FakeItem;
    engine.procs.UnReferenceProfileList = FakeUnReferenceList;
    engine.procs.BuildDatabase = FakeDatabase;
    engine.procs.ProfileFromDescription = FakeFromDescription;
    HWLProfileRef calibrated = MakeCalibratedCMYKProfile();
    HWLProfileRef marker = MakeLabProfile();
    // The SWOP entry is chosen although it is second in its list; without it the first entry is
    // taken. An empty list, a failed lookup, a failed database or an unreadable item all lead to
    // the calibrated profile, and an empty described means that no lookup was made.
    struct Case {
        std::vector<std::u16string> items;
        bool failDatabase, failItem;
        bool expectCalibrated;
        const char* described;
    } cases[] = {
        {{}, false, false, true, ""},
        {{u"Coated FOGRA39", u"U.S. Web Coated (SWOP) v2", u"Other"}, false, false, false, "U.S. Web Coated (SWOP) v2"},
        {{u"Coated FOGRA39", u"Uncoated"}, false, false, false, "Coated FOGRA39"},
        {{u"missing"}, false, false, true, "missing"},
        {{u"Coated FOGRA39"}, true, false, true, ""},
        {{u"Coated FOGRA39"}, false, true, true, ""},
    };
    for (const Case& c : cases) {
        // Drops what the previous case built, so that the database step runs again and meets this
        // case's failDatabase.
        ForgetProfileDatabase();
        g_items = c.items;
        g_failDatabase = c.failDatabase;
        g_failItem = c.failItem;
        // Cases that expect no lookup compare against empty text, so a name left by the previous
        // case would fail them.
        g_describedProfile.clear();
        HWLProfileRef p = MakeDefaultCMYKProfile();
        EXPECT_EQ(ProfilesEqual(p, calibrated), c.expectCalibrated) << c.described;
        // Being different from the calibrated profile is not enough; it must be the very one the
        // lookup returned.
        EXPECT_EQ(ProfilesEqual(p, marker), !c.expectCalibrated) << c.described;
        EXPECT_EQ(g_describedProfile, c.described);
    }
    // The flags outlive the test and would make the fakes fail for whoever uses them next.
    g_failDatabase = g_failItem = false;
}

TEST(HWL, DefaultCMYKProfileOnThisPlatformIsCalibrated)
{
    // With the search path on a folder that is not expected to exist, profiles installed on the
    // machine can't influence the choice.
    platform::color::SetProfileSearchPath("/nonexistent-icc-folder");
    EXPECT_TRUE(ProfilesEqual(MakeDefaultCMYKProfile(), MakeCalibratedCMYKProfile()));
    platform::color::SetProfileSearchPath("");
}

TEST(HWL, CalibratedRecordHoldsItsValues)
{
    const platform::color::CalCMYKRecord& r = CalibratedCMYKRecord();
    // Exact comparison of doubles works here because the values are stored constants and not
    // results of arithmetic.
    EXPECT_EQ(r.values[0], 0.9505);
    EXPECT_EQ(r.values[2], 1.0891);
    EXPECT_EQ(r.values[3], 0.0);
    EXPECT_EQ(r.values[6], 0.34454);
    EXPECT_EQ(r.values[20], 0.27542);
    EXPECT_EQ(r.values[21], 0.0);
    EXPECT_EQ(r.values[26], 0.02522);
    EXPECT_EQ(r.values[47], 0.0);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
    double tail0 = 0;
    // Reading by byte offset pins the memory layout, which access by member name would not. Byte
    // 456 lies 24 bytes after 432, three doubles further on. memcpy reads the double without
    // depending on alignment.
    std::memcpy(&tail0, bytes + 432, sizeof tail0);
    EXPECT_EQ(tail0, 1.83);
    double tail3 = 0;
    std::memcpy(&tail3, bytes + 456, sizeof tail3);
    EXPECT_EQ(tail3, 1.089);
    EXPECT_EQ(r.tail[4], 0.0);
}

}  // namespace
}  // namespace ThumbMetaLib
