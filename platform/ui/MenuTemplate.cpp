// Extended menu templates: the bytes are read into plain values first, and handles
// are made only once the whole template has been read, so that a damaged template
// leaves nothing behind.
//
// Layout (little-endian): u16 version (1), u16 offset of the first item counted from
// the end of this field (at least 4), u32 help id; then items, each starting on a
// 4-byte boundary of the template: u32 type, u32 state, u32 id, u16 flags (0x01 a
// pop-up follows, 0x80 last item of its menu), a zero-terminated UTF-16 text, and for
// a pop-up a u32 help id on the next 4-byte boundary and then the pop-up's items.
#include <memory>
#include <string>

#include "platform/os/Module.h"
#include "platform/resources/ModuleResources.h"
#include "platform/ui/MenuState.h"
#include "platform/ui/WindowManager.h"

namespace platform::ui {

using namespace detail;

namespace {

constexpr uint16_t kTemplateVersion = 1;
constexpr uint16_t kItemPopup = 0x01;
constexpr uint16_t kItemLast = 0x80;

struct TemplateItem {
    uint32_t type = 0, state = 0, id = 0;
    std::u16string text;
    bool popup = false;
    uint32_t helpId = 0;
    std::vector<TemplateItem> children;
};

class TemplateReader {
public:
    TemplateReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    bool ReadMenu(uint32_t& helpId, std::vector<TemplateItem>& items)
    {
        uint16_t version = 0, offset = 0;
        if (!ReadU16(version) || !ReadU16(offset) || version != kTemplateVersion || offset < 4)
            return false;
        size_t itemsAt = pos_ + offset;
        if (!ReadU32(helpId))
            return false;
        pos_ = itemsAt;
        return ReadItems(items, 0);
    }

private:
    bool Fits(size_t count) const { return pos_ <= size_ && count <= size_ - pos_; }
    bool ReadU16(uint16_t& out)
    {
        if (!Fits(2))
            return false;
        out = static_cast<uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return true;
    }
    bool ReadU32(uint32_t& out)
    {
        if (!Fits(4))
            return false;
        out = static_cast<uint32_t>(bytes_[pos_]) | static_cast<uint32_t>(bytes_[pos_ + 1]) << 8 |
              static_cast<uint32_t>(bytes_[pos_ + 2]) << 16 | static_cast<uint32_t>(bytes_[pos_ + 3]) << 24;
        pos_ += 4;
        return true;
    }
    // The padding to the next boundary must lie inside the template too.
    bool Align()
    {
        size_t pad = (4 - pos_ % 4) % 4;
        if (!Fits(pad))
            return false;
        pos_ += pad;
        return true;
    }
    bool ReadText(std::u16string& out)
    {
        for (;;) {
            uint16_t unit = 0;
            if (!ReadU16(unit))
                return false;
            if (unit == 0)
                return true;
            out += static_cast<char16_t>(unit);
        }
    }
    bool ReadItem(TemplateItem& item, uint16_t& flags, int depth)
    {
        if (++count_ > kMaxMenuItems)
            return false;
        if (!Align() || !ReadU32(item.type) || !ReadU32(item.state) || !ReadU32(item.id) || !ReadU16(flags) ||
            !ReadText(item.text))
            return false;
        item.popup = (flags & kItemPopup) != 0;
        if (!item.popup)
            return true;
        if (depth + 1 > kMaxMenuDepth || !Align() || !ReadU32(item.helpId))
            return false;
        return ReadItems(item.children, depth + 1);
    }
    // A menu holds at least one item: the last one carries the last-item flag.
    bool ReadItems(std::vector<TemplateItem>& items, int depth)
    {
        for (;;) {
            TemplateItem item;
            uint16_t flags = 0;
            if (!ReadItem(item, flags, depth))
                return false;
            items.push_back(std::move(item));
            if ((flags & kItemLast) != 0)
                return Align();
        }
    }

    const uint8_t* bytes_;
    size_t size_;
    size_t pos_ = 0;
    size_t count_ = 0;
};

void AddItemsLocked(HMENU menu, std::vector<TemplateItem>& items)
{
    MenuRecord* record = MenuOf(menu);
    for (TemplateItem& source : items) {
        MenuItem item;
        item.type = source.type;
        item.state = source.state;
        item.id = source.id;
        item.text = std::move(source.text);
        if (source.popup) {
            item.subMenu = AllocateMenuLocked(true);
            MenuRecord* sub = MenuOf(item.subMenu);
            sub->parent = menu;
            sub->helpId = source.helpId;
            AddItemsLocked(item.subMenu, source.children);
        }
        NoteItemOrderLocked(menu, item);
        record->items.push_back(std::move(item));
    }
}

// Resources of type "MENU" from the module's file: the program's own for null.
const resources::Resource* FindMenuResource(const resources::ModuleResources& module, const std::string& name)
{
    if (name.size() > 1 && name[0] == '#' && name.size() <= 6 &&
        name.find_first_not_of("0123456789", 1) == std::string::npos)
        return module.ById("MENU", static_cast<uint32_t>(std::stoul(name.substr(1))));
    return module.ByName("MENU", name);
}

// byId: the resource with the id; else the one with the name.
HMENU LoadMenuResource(void* module, bool byId, uint32_t id, const std::string& name)
{
    std::string path =
        module == nullptr || module == os::ProgramModule() ? std::string("/proc/self/exe") : os::ModuleFilePath(module);
    int error = 0;
    std::unique_ptr<resources::ModuleResources> resources =
        path.empty() ? nullptr : resources::ModuleResources::Open(path, error);
    if (!resources)
        return nullptr;
    const resources::Resource* found = byId ? resources->ById("MENU", id) : FindMenuResource(*resources, name);
    return found != nullptr ? LoadMenuTemplate(found->data.data(), found->data.size()) : nullptr;
}

bool IsIntResource(const void* name)
{
    return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

}  // namespace

HMENU LoadMenuTemplate(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr)
        return nullptr;
    TemplateReader reader(bytes, size);
    uint32_t helpId = 0;
    std::vector<TemplateItem> items;
    if (!reader.ReadMenu(helpId, items))
        return nullptr;
    std::lock_guard<std::mutex> hold(StateLock());
    HMENU menu = AllocateMenuLocked(false);
    MenuOf(menu)->helpId = helpId;
    AddItemsLocked(menu, items);
    return menu;
}

HMENU LoadMenuA(void* module, const char* name)
{
    if (IsIntResource(name))
        return LoadMenuResource(module, true, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)), {});
    return LoadMenuResource(module, false, 0, name);
}

HMENU LoadMenuW(void* module, const char16_t* name)
{
    if (IsIntResource(name))
        return LoadMenuResource(module, true, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)), {});
    return LoadMenuResource(module, false, 0, Utf8Of(name));
}

}  // namespace platform::ui
