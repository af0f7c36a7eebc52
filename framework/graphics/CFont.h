// The framework's font value: a handle to a shared record owning one drawing-system
// font and the colours and mode text is drawn with. Copies share the record; a change
// first gives the changing handle a private record. Counts are plain: a font and its
// record stay on the drawing thread.
#pragma once

#include <cstdint>

#include "framework/core/CString.h"
#include "framework/core/SharedRecord.h"
#include "framework/graphics/CColor.h"
#include "platform/gdi/Gdi.h"

namespace Tarvik {

using platform::gdi::HDC;
using platform::gdi::HFONT;

enum : uint32_t {
    kFontStyleBold = 0x1,
    kFontStyleItalic = 0x2,
    kFontStyleUnderline = 0x4,
    kFontStyleStrikeOut = 0x8,
};

enum : int32_t {
    kFont_System = 0,
    kFont_Application,
    kFont_UI,
    kFont_UIBold,
    kFont_UIItalic,
    kFont_UIBoldItalic,
    kFont_UILarge,
    kFont_UILargeBold,
    kFont_UILargeItalic,
    kFont_UILargeBoldItalic,
    kFont_UIMedium,
    kFont_UIMediumBold,
    kFont_UIMediumItalic,
    kFont_UIMediumBoldItalic,
    kFont_UISmall,
    kFont_UISmallBold,
    kFont_UISmallItalic,
    kFont_UISmallBoldItalic,
    kFont_UIMicro,
    kFont_UIMicroBold,
    kFont_UIMicroItalic,
    kFont_UIMicroBoldItalic,
    kFontKindCount
};

// OPAQUE for text mode 1, TRANSPARENT for anything else.
int32_t TextModeToBkMode(int32_t textMode);

class CFont {
public:
    explicit CFont(int32_t textMode = 0);
    // Keeps a duplicate; the caller still owns font.
    CFont(HFONT font, int32_t textMode);
    CFont(const CString& face, int32_t size, uint32_t style, int32_t textMode);
    CFont(const CFont& other);
    CFont& operator=(const CFont& other);
    ~CFont();

    // The negated height of the font as it stands; 0 when it cannot be read.
    int32_t GetSize() const;
    void SetSize(int32_t size);
    void SetStyle(uint32_t style);
    void SetColor(const CColor& color);

    // Selects the font and its colours into the device context and answers it.
    HDC ApplyTo(HDC dc) const;

    HFONT GetHFONT() const { return record_->font; }
    CColor GetTextColor() const { return record_->textColor; }
    CColor GetBackColor() const { return record_->backColor; }
    int32_t GetTextMode() const { return record_->textMode; }
    uint32_t GetShareCount() const { return record_.GetShareCount(); }
    bool SharesRecordWith(const CFont& other) const { return record_.SharesWith(other.record_); }

private:
    struct Record : SharedCount {
        ~Record();

        CColor textColor{0};
        CColor backColor{0xFFFFFF};
        int32_t textMode = 0;
        HFONT font = nullptr;
        uint32_t textColorRef = 0;
        uint32_t backColorRef = 0;
        int32_t bkMode = 1;
    };
    static Record* NewRecord(int32_t textMode);
    static void UpdateColors(Record& record);
    void MakeUnique();
    void CreateFromFace(const CString& face, int32_t size, uint32_t style);
    void ReplaceFont(HFONT font);

    SharedRecord<Record> record_;
};

// A new font of the same description; the caller owns it.
HFONT DuplicateFont(HFONT font);
bool UsesFrameworkUIFonts();
void AdjustStandardFont(int32_t kind, CFont& font);
// Keys are "$$$/" localisation keys with their default text after the equals sign.
CFont MakeFontFromKeys(const CString& nameKey, const CString& sizeKey, uint32_t style, const CFont& base);
// Kinds 0 to 21; the caller owns the answer. Null for other kinds.
CFont* MakeStandardFont(int32_t kind);

// Face names hold at most 31 UTF-16 units; a pair is never split.
uint32_t FaceNameCutLength(const char16_t* face, uint32_t length);

}  // namespace Tarvik
