/*
 * Builds and reads lists of 32-bit codes, each list a plain byte block in a shared record. Create
 * must supply the record before codes are added, since the Add methods use it unchecked; the
 * getters answer 0 without one. Two static helpers convert between extensions and codes.
 */
#include "framework/core/CFileTypeSet.h"

#include <cstring>

#include "framework/core/CaseMap.h"

namespace Tarvik {

CFileTypeSet CFileTypeSet::Create()
{
    CFileTypeSet set;
    set.record_ = SharedRecord<Record>::Make();
    return set;
}

void CFileTypeSet::Release()
{
    record_.Reset();
}

// Sizes are in bytes: the block grows by 4 with its contents kept, and the code is copied in
// native byte order, as At reads it back.
void CFileTypeSet::Append(CObjectBlock& list, uint32_t code)
{
    uint32_t size = list.GetSize();
    list.SetSize(size + 4, true);
    std::memcpy(list.GetData() + size, &code, 4);
}

uint32_t CFileTypeSet::At(const CObjectBlock& list, uint32_t index)
{
    // A 12-byte list holds indexes 0 to 2; from 3 on the answer is 0.
    if (index >= list.GetSize() / 4)
        return 0;
    uint32_t code;
    std::memcpy(&code, list.GetData() + 4 * static_cast<size_t>(index), 4);
    return code;
}

void CFileTypeSet::AddType(uint32_t code)
{
    Append(record_->types, code);
}
void CFileTypeSet::AddCreator(uint32_t code)
{
    Append(record_->creators, code);
}
void CFileTypeSet::AddExtension(uint32_t code)
{
    Append(record_->extensions, code);
}
uint32_t CFileTypeSet::GetTypeCount() const
{
    return record_ ? record_->types.GetSize() / 4 : 0;
}
uint32_t CFileTypeSet::GetType(uint32_t index) const
{
    return record_ ? At(record_->types, index) : 0;
}
uint32_t CFileTypeSet::GetCreatorCount() const
{
    return record_ ? record_->creators.GetSize() / 4 : 0;
}
uint32_t CFileTypeSet::GetCreator(uint32_t index) const
{
    return record_ ? At(record_->creators, index) : 0;
}
uint32_t CFileTypeSet::GetExtensionCount() const
{
    return record_ ? record_->extensions.GetSize() / 4 : 0;
}
uint32_t CFileTypeSet::GetExtension(uint32_t index) const
{
    return record_ ? At(record_->extensions, index) : 0;
}

// Upper-cased by the framework's simple case table; missing characters are spaces.
uint32_t CFileTypeSet::ExtensionToCode(const CString& extension)
{
    // "jpg" becomes 'J', 'P', 'G', space, which is 0x4A504720; characters after the fourth are
    // ignored.
    CString::Iterator it(extension);
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t ch = it.NotAtEnd() ? casemap::ToUpper(it.CurrentThenNext()) : ' ';
        code = code * 256 + ch;
    }
    return code;
}

CString CFileTypeSet::CodeToString(uint32_t code)
{
    CString s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint32_t b = (code >> shift) & 0xFF;
        // Drops the padding: 0x4A504720 gives "JPG". A space or zero byte further forward ends the
        // text there too.
        if (b < 33)
            break;
        s.AppendChar(b);
    }
    return s;
}

}  // namespace Tarvik
