#pragma once

// The bottleneck registry: 18 routine sets, each a four-character code, a version
// and a table of routine pointers. Tables are static arrays; each set's source
// file has a function that fills its own slots, and the registry calls every one
// of them (an explicit list in Registry.cpp) the first time a table is asked for.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

namespace pixelprocs {

// Slots are stored as one generic pointer type and cast back to the routine's
// own type by the caller (SlotAs below); a function-pointer round trip is exact.
using ProcPtr = void (*)();

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

constexpr uint32_t kBlnd = FourCC('b', 'l', 'n', 'd');
constexpr uint32_t kConv = FourCC('c', 'o', 'n', 'v');
constexpr uint32_t kCore = FourCC('c', 'o', 'r', 'e');
constexpr uint32_t kCurs = FourCC('c', 'u', 'r', 's');
constexpr uint32_t kDisp = FourCC('d', 'i', 's', 'p');
constexpr uint32_t kFile = FourCC('f', 'i', 'l', 'e');
constexpr uint32_t kFilt = FourCC('f', 'i', 'l', 't');
constexpr uint32_t kHilv = FourCC('h', 'i', 'l', 'v');
constexpr uint32_t kMemo = FourCC('m', 'e', 'm', 'o');
constexpr uint32_t kPntg = FourCC('p', 'n', 't', 'g');
constexpr uint32_t kPath = FourCC('p', 'a', 't', 'h');
constexpr uint32_t kPrss = FourCC('p', 'r', 's', 's');
constexpr uint32_t kPrnt = FourCC('p', 'r', 'n', 't');
constexpr uint32_t kRast = FourCC('r', 'a', 's', 't');
constexpr uint32_t kRsmp = FourCC('r', 's', 'm', 'p');
constexpr uint32_t kSele = FourCC('s', 'e', 'l', 'e');
constexpr uint32_t kVide = FourCC('v', 'i', 'd', 'e');
constexpr uint32_t kVm = FourCC('v', 'm', ' ', ' ');

// One record of the registry, fields in the order plug-ins see them. The table
// pointer is native width.
struct ProcSetEntry {
    uint32_t code;
    int16_t version;
    uint16_t slotCount;
    ProcPtr* table;
};

// Plug-ins read the records directly: the fields keep their order, the table
// pointer is native width.
static_assert(offsetof(ProcSetEntry, version) == 4 && offsetof(ProcSetEntry, slotCount) == 6 &&
              offsetof(ProcSetEntry, table) == 8 && sizeof(ProcSetEntry) == 16);

constexpr int32_t kProcSetCount = 18;

// Registry reads, as the plug-in host's bottleneck suite passes them on.
int32_t ProcSetCount();
const ProcSetEntry* ProcSetAt(int32_t index);
const ProcSetEntry* FindProcSet(uint32_t code);
ProcPtr* FindProcTable(uint32_t code, int16_t version);

// The table of a set known to exist (memo, blnd, conv, rsmp, core, ...).
ProcPtr* TableOf(uint32_t code);

// A slot of one set and the function type of its routine. Callers fetch through it and set
// files fill through it, so pairing a slot with a routine of another type does not compile.
template <class Fn>
struct TypedSlot {
    static_assert(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>);
    uint32_t set;
    int index;
};

template <class Fn>
Fn Routine(TypedSlot<Fn> slot)
{
    return reinterpret_cast<Fn>(TableOf(slot.set)[slot.index]);
}

// The same slot in a table found by version rather than by code (FindProcTable).
template <class Fn>
Fn Routine(ProcPtr* table, TypedSlot<Fn> slot)
{
    return reinterpret_cast<Fn>(table[slot.index]);
}

// Untyped: for code that walks slots by number (tests over every slot of a set). Everything else
// goes through a TypedSlot.
template <class Fn>
Fn SlotAs(ProcPtr* table, int slot)
{
    return reinterpret_cast<Fn>(table[slot]);
}

// For tests that stand their own routines in for table entries.
template <class Fn>
ProcPtr AsProc(Fn fn)
{
    return reinterpret_cast<ProcPtr>(fn);
}

// One entry of a set file's fill list: a typed slot with a routine of exactly its type.
struct SlotEntry {
    template <class Fn>
    SlotEntry(TypedSlot<Fn> slot, std::type_identity_t<Fn> routine)
        : set(slot.set), index(slot.index), proc(reinterpret_cast<ProcPtr>(routine))
    {
    }
    uint32_t set;
    int index;
    ProcPtr proc;
};

// Called by the set files' fill functions (listed in Registry.cpp). A slot outside the table, a
// slot given twice or a typed slot of another set is a programming error and aborts.
void FillSlots(uint32_t code, std::initializer_list<SlotEntry> slots);

// Shared stubs of empty slots. They live here so that no set depends on another
// set's family for them.
void ReturnNothing();
bool ReturnFalse();
int16_t ReturnZero16();
int32_t ReturnZero();
int32_t ReturnOne();

// The core set: callbacks the routines make into their host.
enum CoreSlot : int {
    kCoreEnterRoutine = 0,
    kCoreIdle = 1,
    kCoreNoOp2 = 2,
    kCoreSetDitherNoise = 3,
    kCoreYield = 4,
    kCoreReturnFalse5 = 5,
    kCoreNoOp6 = 6,
    kCoreNoOp7 = 7,
    kCorePoll = 8,
    kCoreGetStatus = 9,
    kCoreReportStatus = 10,
    kCoreYieldAllowed = 11,
    kCoreReturnZero12 = 12,
    kCoreReturnOne13 = 13,
    kCoreReturnOne14 = 14,
};

using CoreVoidFn = void (*)();
using CoreStatusFn = int16_t (*)();
using CoreReportFn = void (*)(int16_t);
using CoreBoolFn = bool (*)();
using CoreSetDitherNoiseFn = void (*)(uint8_t*, int32_t, int32_t);
using CoreInt32Fn = int32_t (*)();

inline constexpr TypedSlot<CoreVoidFn> kCoreEnterRoutineSlot{kCore, kCoreEnterRoutine};
inline constexpr TypedSlot<CoreVoidFn> kCoreIdleSlot{kCore, kCoreIdle};
inline constexpr TypedSlot<CoreSetDitherNoiseFn> kCoreSetDitherNoiseSlot{kCore, kCoreSetDitherNoise};
inline constexpr TypedSlot<CoreVoidFn> kCoreYieldSlot{kCore, kCoreYield};
inline constexpr TypedSlot<CoreStatusFn> kCorePollSlot{kCore, kCorePoll};
inline constexpr TypedSlot<CoreStatusFn> kCoreGetStatusSlot{kCore, kCoreGetStatus};
inline constexpr TypedSlot<CoreReportFn> kCoreReportStatusSlot{kCore, kCoreReportStatus};
inline constexpr TypedSlot<CoreBoolFn> kCoreYieldAllowedSlot{kCore, kCoreYieldAllowed};
inline constexpr TypedSlot<CoreVoidFn> kCoreNoOp2Slot{kCore, kCoreNoOp2};
inline constexpr TypedSlot<CoreBoolFn> kCoreReturnFalse5Slot{kCore, kCoreReturnFalse5};
inline constexpr TypedSlot<CoreVoidFn> kCoreNoOp6Slot{kCore, kCoreNoOp6};
inline constexpr TypedSlot<CoreVoidFn> kCoreNoOp7Slot{kCore, kCoreNoOp7};
inline constexpr TypedSlot<CoreInt32Fn> kCoreReturnZero12Slot{kCore, kCoreReturnZero12};
inline constexpr TypedSlot<CoreInt32Fn> kCoreReturnOne13Slot{kCore, kCoreReturnOne13};
inline constexpr TypedSlot<CoreInt32Fn> kCoreReturnOne14Slot{kCore, kCoreReturnOne14};

// The hilv set: stubs only, for plug-ins that look it up.
enum HilvSlot : int {
    kHilvReturnFalse0 = 0,
    kHilvNoOp1 = 1,
    kHilvReturnZero2 = 2,
    kHilvReturnZero3 = 3,
    kHilvReturnZero4 = 4,
    kHilvReturnZero5 = 5,
    kHilvReturnZero9 = 9,
    kHilvReturnZero10 = 10,
    kHilvReturnZero11 = 11,
    kHilvNoOp12 = 12,
};

inline constexpr TypedSlot<CoreBoolFn> kHilvReturnFalse0Slot{kHilv, kHilvReturnFalse0};
inline constexpr TypedSlot<CoreVoidFn> kHilvNoOp1Slot{kHilv, kHilvNoOp1};
inline constexpr TypedSlot<CoreStatusFn> kHilvReturnZero2Slot{kHilv, kHilvReturnZero2};
inline constexpr TypedSlot<CoreStatusFn> kHilvReturnZero3Slot{kHilv, kHilvReturnZero3};
inline constexpr TypedSlot<CoreStatusFn> kHilvReturnZero4Slot{kHilv, kHilvReturnZero4};
inline constexpr TypedSlot<CoreStatusFn> kHilvReturnZero5Slot{kHilv, kHilvReturnZero5};
inline constexpr TypedSlot<CoreInt32Fn> kHilvReturnZero9Slot{kHilv, kHilvReturnZero9};
inline constexpr TypedSlot<CoreStatusFn> kHilvReturnZero10Slot{kHilv, kHilvReturnZero10};
inline constexpr TypedSlot<CoreStatusFn> kHilvReturnZero11Slot{kHilv, kHilvReturnZero11};
inline constexpr TypedSlot<CoreVoidFn> kHilvNoOp12Slot{kHilv, kHilvNoOp12};

// Calls core slot 0 through the table, as long routines do on entry.
void CallCoreEnterRoutine();
// Calls core slot 8 through the table, as conversion routines do every few rows.
void CallCorePoll();

// Host seam: the start-up failure of the division table is raised through this
// hook so that the framework can throw its own CSystemError without this library
// linking the framework. The default throws SystemError below.
using SystemErrorThrower = void (*)(int32_t code);
void SetSystemErrorThrower(SystemErrorThrower thrower);
[[noreturn]] void ThrowSystemError(int32_t code);

struct SystemError {
    int32_t code;
};

}  // namespace pixelprocs
