/*
 * Checks fonts by reading back the GDI description behind a font handle and comparing it with what
 * the style word, size text, kind or locale calls for. Other tests follow shared records: copies
 * of a font share one until a change through one handle gives that handle a font of its own.
 * Standard fonts are made first with no application object, where the stock GUI font and a
 * language source decide the result, and then with FontTestApplication, which answers the language
 * and alters each font on its way out. The language source and the current application are
 * process-wide state, so both are set up for a limited scope and gone afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "framework/process/CApplication.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CFont.h"

namespace FontTests {

namespace gdi = platform::gdi;
using gdi::HDC;
using gdi::HFONT;
using Tarvik::CColor;
using Tarvik::CFont;
using Tarvik::CString;

// EXPECT is used because the ASSERT macros return without a value and so work only in void
// functions. When the read fails, the test is marked as failed but the caller still gets lf, whose
// contents then mean nothing.
gdi::LogFontW FontLogFont(HFONT font)
{
    gdi::LogFontW lf;
    EXPECT_EQ(gdi::GetObject(font, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    return lf;
}

std::u16string FontFace(const gdi::LogFontW& lf)
{
    // Reading stops at the terminator, so leftover units behind the name never take part in a
    // comparison.
    return std::u16string(lf.faceName);
}

bool FontSameDescription(const gdi::LogFontW& a, const gdi::LogFontW& b)
{
    // Width, precision, quality and pitch are left out, so two fonts that differ only there count
    // as the same.
    return a.height == b.height && a.weight == b.weight && a.italic == b.italic && a.underline == b.underline &&
           a.strikeOut == b.strikeOut && a.charSet == b.charSet && FontFace(a) == FontFace(b);
}

const char* gFontTestLanguage = nullptr;

// The source is called with nothing but the output text, so the chosen language reaches it through
// the global. With no language set it returns false and leaves out untouched.
bool FontTestLanguageSource(CString& out)
{
    if (gFontTestLanguage == nullptr)
        return false;
    out = CString(gFontTestLanguage);
    return true;
}

// Installs a UI language for one scope. The pointer is kept, not the text, so the string must
// outlive the scope, as a literal does. Scopes do not nest: the destructor sets null and does not
// restore an earlier language.
struct FontLanguageScope {
    explicit FontLanguageScope(const char* language)
    {
        gFontTestLanguage = language;
        Tarvik::SetUILanguageSource(FontTestLanguageSource);
    }
    ~FontLanguageScope()
    {
        Tarvik::SetUILanguageSource(nullptr);
        gFontTestLanguage = nullptr;
    }
};

TEST(Font, FaceFieldsFollowTheStyleWord)
{
    struct Case {
        uint32_t style;
        int32_t weight;
        uint8_t italic, underline, strikeOut;
    };
    // Bit 0 of the style is bold and bit 1 italic; 0xF adds underline and strikeout through the
    // next two bits. 0x10 lies above these four and must change nothing.
    const Case cases[] = {
        {0, 400, 0, 0, 0}, {1, 700, 0, 0, 0}, {2, 400, 1, 0, 0}, {0xF, 700, 1, 1, 1}, {0x10, 400, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const CFont f(CString("Tahoma"), 13, c.style, 0);
        const gdi::LogFontW lf = FontLogFont(f.GetHFONT());
        const gdi::LogFontW systemFont = FontLogFont(static_cast<gdi::HFONT>(gdi::GetStockObject(gdi::kSystemFont)));
        // A negative height asks GDI for the character height rather than the cell height, so size
        // 13 is stored as -13.
        EXPECT_EQ(lf.height, -13);
        EXPECT_EQ(lf.weight, c.weight);
        EXPECT_EQ(lf.italic, c.italic);
        EXPECT_EQ(lf.underline, c.underline);
        EXPECT_EQ(lf.strikeOut, c.strikeOut);
        EXPECT_EQ(lf.outPrecision, 4);
        EXPECT_EQ(lf.quality, 1);
        EXPECT_EQ(lf.charSet, systemFont.charSet) << "the stock system font's character set";
        EXPECT_EQ(FontFace(lf), u"Tahoma");
        EXPECT_EQ(f.GetSize(), 13);
    }
}

TEST(Font, LongFaceIsCutWithoutSplittingAPair)
{
    // The face field of a log font holds 32 units including the terminator, so 31 of the 40
    // remain.
    const std::u16string forty(40, u'a');
    const CFont f(CString(forty.c_str()), 10, 0, 0);
    EXPECT_EQ(FontFace(FontLogFont(f.GetHFONT())), std::u16string(31, u'a'));
    // A pair straddling the 31st unit goes whole.
    std::u16string paired(30, u'b');
    // This character takes two units, the 31st and the 32nd. A plain cut after 31 would leave half
    // a pair, so the name ends after the 30 letters.
    paired += u"\U0001F600";
    paired += u"cccc";
    const CFont g(CString(paired.c_str()), 10, 0, 0);
    EXPECT_EQ(FontFace(FontLogFont(g.GetHFONT())), std::u16string(30, u'b'));
    // Given 31 units, the helper keeps them all although the last is half a pair: nothing has to
    // be cut, so it does not step back to 30.
    EXPECT_EQ(Tarvik::FaceNameCutLength(paired.data(), 31), 31u);
}

TEST(Font, ChangeThroughOneHandleLeavesTheOther)
{
    CFont a(CString("Tahoma"), 12, 0, 0);
    CFont b(a);
    EXPECT_TRUE(a.SharesRecordWith(b));
    EXPECT_EQ(a.GetShareCount(), 2u);
    const HFONT original = a.GetHFONT();
    // A colour change is enough to give b its own record with its own HFONT. The handle that a
    // already gave out stays the same, so a DC or caller using it is not disturbed.
    b.SetColor(CColor{0xFF112233});
    EXPECT_FALSE(a.SharesRecordWith(b));
    EXPECT_EQ(a.GetTextColor().argb, 0u);
    EXPECT_EQ(a.GetHFONT(), original);
    EXPECT_NE(b.GetHFONT(), original);
    // The colour is not part of the GDI description, so the two different handles still describe
    // the same font.
    EXPECT_TRUE(FontSameDescription(FontLogFont(a.GetHFONT()), FontLogFont(b.GetHFONT())));
    CFont c(a);
    c.SetSize(20);
    EXPECT_EQ(a.GetSize(), 12);
    EXPECT_EQ(c.GetSize(), 20);
    CFont d(a);
    d.SetStyle(1);
    EXPECT_EQ(FontLogFont(a.GetHFONT()).weight, 400);
    EXPECT_EQ(FontLogFont(d.GetHFONT()).weight, 700);
}

TEST(Font, SelfAssignmentAndLastRelease)
{
    // The raw handle is kept outside the scope so that it can be queried after the last CFont has
    // gone.
    HFONT font = nullptr;
    {
        CFont a(CString("Tahoma"), 12, 0, 0);
        font = a.GetHFONT();
        CFont b(a);
        // This and the next assignment give a the record it already holds, so the count must end
        // where it began, at 2.
        a = a;
        a = b;
        EXPECT_EQ(a.GetShareCount(), 2u);
        {
            CFont c(b);
        }
        // The inner copy c has come and gone, which lowers the count but does not end the font,
        // since a and b still hold it.
        EXPECT_EQ(gdi::GetObjectType(font), gdi::kObjFont);
    }
    // Type 0 means the handle no longer names an object. It is asked straight after the scope, as
    // GDI may reuse a freed handle value for the next object created.
    EXPECT_EQ(gdi::GetObjectType(font), 0u);
    // A font made from a caller's font keeps only a duplicate.
    const gdi::LogFontW guiFont = FontLogFont(gdi::GetStockObject(gdi::kDefaultGuiFont));
    HFONT mine = gdi::CreateFontIndirectW(&guiFont);
    {
        const CFont wrap(mine, 0);
        EXPECT_NE(wrap.GetHFONT(), mine);
    }
    EXPECT_EQ(gdi::GetObjectType(mine), gdi::kObjFont);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(mine);
    EXPECT_EQ(gdi::GetObjectType(gdi::GetStockObject(gdi::kSystemFont)), gdi::kObjFont);
}

TEST(Font, ApplyToSetsColoursByTextMode)
{
    HDC dc = gdi::CreateCompatibleDC(nullptr);
    struct Case {
        int32_t textMode;
        int bkMode;
        bool backSet;
    };
    for (const Case& c :
         {Case{0, gdi::kTransparent, false}, Case{1, gdi::kOpaque, true}, Case{5, gdi::kTransparent, false}}) {
        SCOPED_TRACE(c.textMode);
        gdi::SetBkColor(dc, 0x123456);
        // The mode is first set to the opposite of the expected one, so an ApplyTo that left it
        // alone would fail the check.
        gdi::SetBkMode(dc, c.textMode == 1 ? gdi::kTransparent : gdi::kOpaque);
        CFont f(CString("Tahoma"), 12, 0, c.textMode);
        f.SetColor(CColor{0xFF102030});
        EXPECT_EQ(f.ApplyTo(dc), dc);
        // A COLORREF keeps red in its low byte, so 0xFF102030 reads back as 0x302010. The mask
        // removes the top byte, which is not part of the colour value.
        EXPECT_EQ(gdi::GetTextColor(dc) & 0xFFFFFF, 0x302010u);
        EXPECT_EQ(gdi::GetBkMode(dc), c.bkMode);
        // 0x123456 was put there beforehand: it survives in the transparent modes, and only text
        // mode 1 replaces it.
        EXPECT_EQ(gdi::GetBkColor(dc) == 0x123456u, !c.backSet);
        // A font selected into a DC cannot be deleted, so the stock font takes its place before f
        // is destroyed at the end of the pass.
        gdi::SelectObject(dc, gdi::GetStockObject(gdi::kSystemFont));
    }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteDC(dc);
}

TEST(Font, SizeTextsFromKeys)
{
    const CFont base(CString("Tahoma"), 14, 0, 0);
    struct Case {
        const char* sizeKey;
        int32_t size;
    };
    // The text behind the equals sign serves as the value. Zero, a negative number and an empty
    // text all end at the smallest size, 1, while 12 is taken as it is.
    const Case cases[] = {{"$$$/test/FontSize/Zero=0", 1},
                          {"$$$/test/FontSize/Negative=-3", 1},
                          {"$$$/test/FontSize/Empty=", 1},
                          {"$$$/test/FontSize/Twelve=12", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeKey);
        const CFont f = Tarvik::MakeFontFromKeys("$$$/test/FontName/Default=<default>", c.sizeKey, 0, base);
        EXPECT_EQ(f.GetSize(), c.size);
        EXPECT_EQ(FontFace(FontLogFont(f.GetHFONT())), u"Tahoma");
        EXPECT_EQ(base.GetSize(), 14);
    }
    const CFont same =
        Tarvik::MakeFontFromKeys("$$$/test/FontName/Default=<default>", "$$$/test/FontSize/Default=<default>", 0, base);
    // Both texts say <default> and the style equals that of the base, so no new font is needed and
    // the result is another handle on the base's record. The fonts of the loop are gone by now,
    // hence a count of 2.
    EXPECT_TRUE(same.SharesRecordWith(base));
    EXPECT_EQ(base.GetShareCount(), 2u);
    const CFont named =
        Tarvik::MakeFontFromKeys("$$$/test/FontName/Verdana=Verdana", "$$$/test/FontSize/Default=<default>", 1, base);
    EXPECT_EQ(FontFace(FontLogFont(named.GetHFONT())), u"Verdana");
    // Face and style came from the arguments, but the size text was <default>, so the 14 of the
    // base carries over.
    EXPECT_EQ(named.GetSize(), 14);
    EXPECT_EQ(FontLogFont(named.GetHFONT()).weight, 700);
}

TEST(Font, StandardFontsWithoutAProcess)
{
    const gdi::LogFontW gui = FontLogFont(gdi::GetStockObject(gdi::kDefaultGuiFont));
    for (int32_t kind = Tarvik::kFont_UI; kind <= Tarvik::kFont_UISmallBoldItalic; ++kind) {
        SCOPED_TRACE(kind);
        // The returned font belongs to the caller, so it goes straight into a unique_ptr.
        const std::unique_ptr<CFont> f(Tarvik::MakeStandardFont(kind));
        ASSERT_NE(f, nullptr);
        const gdi::LogFontW lf = FontLogFont(f->GetHFONT());
        // Kinds run in families of four, ordered plain, bold, italic, bold italic, so the
        // remainder serves as a style word: offset 3 gives 3, bold and italic, and offset 4 starts
        // the next family as plain. Reordering the kinds would break this.
        const uint32_t style = static_cast<uint32_t>(kind - Tarvik::kFont_UI) % 4;
        EXPECT_EQ(lf.height, gui.height);
        EXPECT_EQ(FontFace(lf), FontFace(gui));
        EXPECT_EQ(lf.weight, (style & 1) != 0 ? 700 : 400);
        EXPECT_EQ(lf.italic, (style & 2) != 0 ? 1 : 0);
    }
    struct Case {
        const char* language;
        int32_t size;
    };
    for (const Case& c : {Case{"en_US", 9}, Case{"ja_JP", 11}}) {
        // The micro fonts do not follow the stock GUI font: they are Tahoma at 9, or 11 for
        // Japanese, so a language must be in force while they are made.
        const FontLanguageScope scope(c.language);
        for (int32_t kind = Tarvik::kFont_UIMicro; kind <= Tarvik::kFont_UIMicroBoldItalic; ++kind) {
            SCOPED_TRACE(kind);
            const std::unique_ptr<CFont> f(Tarvik::MakeStandardFont(kind));
            const gdi::LogFontW lf = FontLogFont(f->GetHFONT());
            EXPECT_EQ(lf.height, -c.size);
            EXPECT_EQ(FontFace(lf), u"Tahoma");
            EXPECT_EQ(lf.weight,
                      kind == Tarvik::kFont_UIMicroBold || kind == Tarvik::kFont_UIMicroBoldItalic ? 700 : 400);
            EXPECT_EQ(lf.outPrecision, 4);
            EXPECT_EQ(lf.quality, 1);
        }
    }
    const std::unique_ptr<CFont> system(Tarvik::MakeStandardFont(Tarvik::kFont_System));
    EXPECT_TRUE(
        FontSameDescription(FontLogFont(system->GetHFONT()), FontLogFont(gdi::GetStockObject(gdi::kSystemFont))));
    EXPECT_EQ(Tarvik::MakeStandardFont(22), nullptr);
    EXPECT_EQ(Tarvik::MakeStandardFont(-1), nullptr);
}

// An application that answers a chosen UI language and records (and marks) each
// standard font handed to it before the caller gets it.
class FontTestApplication : public Tarvik::CApplication {
public:
    explicit FontTestApplication(const char* language) : language_(language) {}
    // Passes the language on from a pointer that is not copied, so the string given to the
    // constructor must outlive the application.
    void GetUILanguage(CString& out) override { out = CString(language_); }
    void AdjustFont(uint32_t kind, void* font) override
    {
        lastKind_ = static_cast<int32_t>(kind);
        // Adding 1 gives each kind its own colour and keeps the low bits from being zero even for
        // kind 0; kind 5 yields 0xFF000006. The cast relies on font pointing to a CFont, which is
        // what the standard fonts pass in.
        static_cast<CFont*>(font)->SetColor(CColor{0xFF000000u | (kind + 1)});
    }
    int32_t lastKind_ = -1;

private:
    const char* language_;
};

TEST(Font, StandardFontsWithAnApplicationUseTheFrameworkFaceAtLocaleSizes)
{
    struct Case {
        const char* language;
        const char16_t* face;
        int32_t floor;  // the least size the locale allows
    };
    const Case cases[] = {{"en_US", u"Tahoma", 0},
                          {"ja_JP", u"Tahoma", 11},
                          {"ko_KR", u"Tahoma", 12},
                          {"zh_CN", u"NSimSun-18030", 12},
                          {"zh_TW", u"Tahoma", 12}};
    // Nominal sizes of the UI, UILarge, UIMedium, UISmall and UIMicro families.
    const int32_t nominal[] = {11, 12, 11, 10, 9};
    const gdi::LogFontW gui = FontLogFont(gdi::GetStockObject(gdi::kDefaultGuiFont));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        FontTestApplication app(c.language);
        // Construction alone makes the object the current process, and the null check after the
        // loop shows that its destruction undoes this. Each pass therefore has one application
        // alive.
        ASSERT_EQ(Tarvik::CProcess::Get(), &app);
        EXPECT_TRUE(Tarvik::UsesFrameworkUIFonts());
        for (int32_t kind = Tarvik::kFont_UI; kind <= Tarvik::kFont_UIMicroBoldItalic; ++kind) {
            SCOPED_TRACE(kind);
            const std::unique_ptr<CFont> f(Tarvik::MakeStandardFont(kind));
            ASSERT_NE(f, nullptr);
            const int32_t family = (kind - Tarvik::kFont_UI) / 4;
            const uint32_t style = static_cast<uint32_t>(kind - Tarvik::kFont_UI) % 4;
            // For ja_JP the floor of 11 lifts the micro size from 9 to 11 and leaves the large
            // size at 12. The floor of 0 for en_US leaves the nominal sizes as they are.
            const int32_t size = std::max(nominal[family], c.floor);
            const gdi::LogFontW lf = FontLogFont(f->GetHFONT());
            EXPECT_EQ(FontFace(lf), c.face);
            EXPECT_EQ(lf.height, -size);
            EXPECT_EQ(f->GetSize(), size);
            EXPECT_EQ(lf.width, 0);
            EXPECT_EQ(lf.escapement, 0);
            EXPECT_EQ(lf.orientation, 0);
            EXPECT_EQ(lf.weight, (style & 1) != 0 ? 700 : 400);
            EXPECT_EQ(lf.italic, (style & 2) != 0 ? 1 : 0);
            EXPECT_EQ(lf.underline, 0);
            EXPECT_EQ(lf.strikeOut, 0);
            EXPECT_EQ(lf.outPrecision, 4);
            EXPECT_EQ(lf.clipPrecision, 0);
            EXPECT_EQ(lf.quality, 1);
            EXPECT_EQ(lf.pitchAndFamily, 0);
            // The hook saw this kind, and its change reached the returned handle.
            EXPECT_EQ(app.lastKind_, kind);
            EXPECT_EQ(f->GetTextColor().argb, 0xFF000000u | static_cast<uint32_t>(kind + 1));
        }
        // The system and application fonts keep their stock bases.
        const std::unique_ptr<CFont> application(Tarvik::MakeStandardFont(Tarvik::kFont_Application));
        EXPECT_TRUE(FontSameDescription(FontLogFont(application->GetHFONT()), gui));
        // The hook runs for the application font too, though its face and height come from the
        // stock font and not from the locale.
        EXPECT_EQ(app.lastKind_, Tarvik::kFont_Application);
    }
    EXPECT_EQ(Tarvik::CProcess::Get(), nullptr);
    EXPECT_FALSE(Tarvik::UsesFrameworkUIFonts());
}

}  // namespace FontTests
