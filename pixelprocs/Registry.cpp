#include "pixelprocs/Registry.h"

#include "pixelprocs/PixelMath.h"

#include <cstdio>
#include <cstdlib>

namespace pixelprocs {

namespace {

// Zero-initialised before any dynamic initialiser runs, so the registrars of the
// set files may fill them in any order.
ProcPtr gBlnd[368];
ProcPtr gConv[71];
ProcPtr gCore[15];
ProcPtr gCurs[8];
ProcPtr gDisp[55];
ProcPtr gFile[41];
ProcPtr gFilt[210];
ProcPtr gHilv[15];
ProcPtr gMemo[157];
ProcPtr gPntg[140];
ProcPtr gPath[44];
ProcPtr gPrss[11];
ProcPtr gPrnt[5];
ProcPtr gRast[4];
ProcPtr gRsmp[46];
ProcPtr gSele[123];
ProcPtr gVide[16];
ProcPtr gVm[65];

constexpr ProcSetEntry kRegistry[kProcSetCount] = {
    {kBlnd, 5, 368, gBlnd}, {kConv, 12, 71, gConv},  {kCore, 2, 15, gCore},  {kCurs, 1, 8, gCurs},
    {kDisp, 4, 55, gDisp},  {kFile, 5, 41, gFile},   {kFilt, 7, 210, gFilt}, {kHilv, 5, 15, gHilv},
    {kMemo, 4, 157, gMemo}, {kPntg, 10, 140, gPntg}, {kPath, 13, 44, gPath}, {kPrss, 4, 11, gPrss},
    {kPrnt, 2, 5, gPrnt},   {kRast, 3, 4, gRast},    {kRsmp, 4, 46, gRsmp},  {kSele, 6, 123, gSele},
    {kVide, 1, 16, gVide},  {kVm, 7, 65, gVm},
};

SystemErrorThrower gThrower = nullptr;

[[noreturn]] void RegistrationFault(const char* what, uint32_t code, int slot)
{
    std::fprintf(stderr, "pixelprocs: %s (set %08x, slot %d)\n", what, unsigned(code), slot);
    std::abort();
}

}  // namespace

int32_t ProcSetCount()
{
    return kProcSetCount;
}

const ProcSetEntry* ProcSetAt(int32_t index)
{
    if (index < 0 || index >= kProcSetCount)
        return nullptr;
    return &kRegistry[index];
}

const ProcSetEntry* FindProcSet(uint32_t code)
{
    for (const ProcSetEntry& entry : kRegistry) {
        if (entry.code == code)
            return &entry;
    }
    return nullptr;
}

ProcPtr* FindProcTable(uint32_t code, int16_t version)
{
    for (const ProcSetEntry& entry : kRegistry) {
        if (entry.code == code && entry.version == version)
            return entry.table;
    }
    return nullptr;
}

ProcPtr* TableOf(uint32_t code)
{
    const ProcSetEntry* entry = FindProcSet(code);
    return entry ? entry->table : nullptr;
}

SlotRegistrar::SlotRegistrar(uint32_t code, std::initializer_list<SlotEntry> slots)
{
    const ProcSetEntry* entry = FindProcSet(code);
    if (!entry)
        RegistrationFault("unknown routine set", code, -1);
    for (const SlotEntry& given : slots) {
        const int slot = given.index;
        const ProcPtr proc = given.proc;
        if (given.set != 0 && given.set != code)
            RegistrationFault("typed slot of another set", code, slot);
        if (slot < 0 || slot >= entry->slotCount)
            RegistrationFault("slot outside the table", code, slot);
        if (entry->table[slot])
            RegistrationFault("slot filled twice", code, slot);
        entry->table[slot] = proc;
    }
}

void ReturnNothing() {}
bool ReturnFalse()
{
    return false;
}
bool ReturnTrue()
{
    return true;
}
int16_t ReturnZero16()
{
    return 0;
}
int32_t ReturnZero()
{
    return 0;
}
int32_t ReturnOne()
{
    return 1;
}

void CallCoreEnterRoutine()
{
    Routine(kCoreEnterRoutineSlot)();
}

void CallCorePoll()
{
    Routine(kCorePollSlot)();
}

void SetSystemErrorThrower(SystemErrorThrower thrower)
{
    gThrower = thrower;
}

void ThrowSystemError(int32_t code)
{
    if (gThrower)
        gThrower(code);
    throw SystemError{code};
}

// ---- core: host callbacks. Every call between them goes through the table so
// that a host that replaces one slot sees the fixed order of calls.

namespace {

void CoreYield() {}

bool CoreYieldAllowed()
{
    return true;
}

void CoreEnterRoutine()
{
    Routine(kCoreYieldSlot)();
}

void CoreIdleWork()
{
    if (!Routine(kCoreYieldAllowedSlot)())
        return;
    Routine(kCoreYieldSlot)();
    Routine(kCoreYieldSlot)();
}

void CoreIdle()
{
    CoreIdleWork();
}

void CoreSetDitherNoise(uint8_t* table, int32_t size, int32_t period)
{
    SetDitherNoiseState(table, size, period);
}

// Asks slot 11 first and only then does the idle work, which asks it again.
int16_t CoreGetStatus()
{
    if (Routine(kCoreYieldAllowedSlot)())
        CoreIdleWork();
    return 0;
}

void CoreReportStatus(int16_t) {}

int16_t CorePoll()
{
    int16_t status = Routine(kCoreGetStatusSlot)();
    if (status != 0)
        Routine(kCoreReportStatusSlot)(status);
    return status;
}

const SlotRegistrar gCoreSlots(kCore, {
                                          {kCoreEnterRoutineSlot, &CoreEnterRoutine},
                                          {kCoreIdleSlot, &CoreIdle},
                                          {kCoreNoOp2, AsProc(&ReturnNothing)},
                                          {kCoreSetDitherNoiseSlot, &CoreSetDitherNoise},
                                          {kCoreYieldSlot, &CoreYield},
                                          {kCoreReturnFalse5, AsProc(&ReturnFalse)},
                                          {kCoreNoOp6, AsProc(&ReturnNothing)},
                                          {kCoreNoOp7, AsProc(&ReturnNothing)},
                                          {kCorePollSlot, &CorePoll},
                                          {kCoreGetStatusSlot, &CoreGetStatus},
                                          {kCoreReportStatusSlot, &CoreReportStatus},
                                          {kCoreYieldAllowedSlot, &CoreYieldAllowed},
                                          {kCoreReturnZero12, AsProc(&ReturnZero)},
                                          {kCoreReturnOne13, AsProc(&ReturnOne)},
                                          {kCoreReturnOne14, AsProc(&ReturnOne)},
                                      });

// hilv holds stubs only; it exists for plug-ins that look it up.
const SlotRegistrar gHilvSlots(kHilv, {
                                          {0, AsProc(&ReturnFalse)},
                                          {1, AsProc(&ReturnNothing)},
                                          {2, AsProc(&ReturnZero16)},
                                          {3, AsProc(&ReturnZero16)},
                                          {4, AsProc(&ReturnZero16)},
                                          {5, AsProc(&ReturnZero16)},
                                          {9, AsProc(&ReturnZero)},
                                          {10, AsProc(&ReturnZero16)},
                                          {11, AsProc(&ReturnZero16)},
                                          {12, AsProc(&ReturnNothing)},
                                      });

}  // namespace

}  // namespace pixelprocs
