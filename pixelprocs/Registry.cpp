/*
 * Owns the static routine tables of the 18 sets and the records describing them, and hands them
 * out by index, by code, or by code and version. The first public lookup runs every fill function
 * listed here; each passes its slots to FillSlots, which checks them and stores the pointers.
 * Lookups after that only scan the records. Fill functions must not call a public lookup
 * themselves, because the one-time filling is still in progress. The core routines further down
 * reach each other through the finished core table, so replacing a table entry changes what they
 * call.
 */
#include "pixelprocs/Registry.h"

#include "pixelprocs/PixelMath.h"

#include <cstdio>
#include <cstdlib>

// Each set file fills its own slots from one of these; the registry calls them all once, the
// first time a table is asked for. Being called from here is what links them in.
namespace pixelprocs::conv {
void FillConvDepthSlots();
void FillConvBilevelSlots();
void FillConvDitherSlots();
void FillConvGradientSlots();
void FillConvGraySlots();
void FillConvHistogramSlots();
void FillConvHueSlots();
void FillConvHueAdjustSlots();
void FillConvMixSlots();
void FillConvPaletteGenSlots();
void FillConvPaletteSearchSlots();
}  // namespace pixelprocs::conv
namespace pixelprocs::disp {
void FillDispSlots();
void FillDispCurvesSlots();
void FillDispDitherSlots();
void FillDispFillSlots();
}  // namespace pixelprocs::disp
namespace pixelprocs::file {
void FillFileFloatSlots();
void FillFilePackBitsSlots();
void FillFilePackingSlots();
}  // namespace pixelprocs::file
namespace pixelprocs::memo {
void FillMemoCopiesAndFillsSlots();
void FillMemoBitsSlots();
void FillMemoGradientsSlots();
void FillMemoHalvingSlots();
void FillMemoInterleaveSlots();
void FillMemoReductionsSlots();
void FillMemoStatsSlots();
void FillMemoStretchSlots();
}  // namespace pixelprocs::memo
namespace pixelprocs::path {
void FillPathGeometrySlots();
void FillPathCurveSlots();
void FillPathFrameSlots();
void FillPathLineSlots();
void FillPathMaskSlots();
void FillPathSpanSlots();
}  // namespace pixelprocs::path
namespace pixelprocs::pntg {
void FillPntgFrameSlots();
void FillPntgCoverageSlots();
void FillPntgEllipseSlots();
void FillPntgPaintSlots();
void FillPntgPlaneSlots();
void FillPntgPyramidSlots();
void FillPntgTipSlots();
}  // namespace pixelprocs::pntg
namespace pixelprocs::rast {
void FillRastSlots();
}  // namespace pixelprocs::rast
namespace pixelprocs::rsmp {
void FillRsmpPassSlots();
void FillRsmpMapSlots();
void FillRsmpSpanSlots();
}  // namespace pixelprocs::rsmp
namespace pixelprocs::sele {
void FillSeleGrowSlots();
void FillSeleHistogramSlots();
void FillSeleRangeSlots();
void FillSeleShapeSlots();
}  // namespace pixelprocs::sele
namespace pixelprocs::blnd {
void FillBlendAlphaSlots();
void FillBlendAlphaMaskSlots();
void FillBlendArithmeticSlots();
void FillBlendColorModeSlots();
void FillBlendDodgeBurnSlots();
void FillBlendInterpolatedSlots();
void FillBlendLabChromaSlots();
void FillBlendLerpSlots();
void FillBlendLighterDarkerSlots();
void FillBlendLinearSlots();
void FillBlendMatteSlots();
void FillBlendMixMinMaxSlots();
void FillBlendMultiplyScreenSlots();
void FillBlendOverlaySlots();
void FillBlendRangeSlots();
void FillBlendRecord8Slots();
void FillBlendRequestNormalSlots();
void FillBlendSlotZeroSlots();
void FillBlendSoftLightSlots();
void FillBlendTableScaledSlots();
void FillBlendToneSlots();
void FillBlendTonePushSlots();
}  // namespace pixelprocs::blnd

namespace pixelprocs {

// These two live in this file and in the outer namespace, but still have to be declared ahead of
// FillAllSets, which calls them.
void FillCoreSlots();
void FillHilvSlots();

namespace {

// Filled once, on first use, by the set files' fill functions.
ProcPtr gBlnd[368];
// Static storage starts zeroed, so a slot that no fill function claims reads as null. FillSlots
// depends on that to recognise a slot that is already taken.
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

// Fields are code, version, slot count and table. The count must match the array's length above,
// since FillSlots checks indices against it and nothing ties the two together. The order here is
// the order ProcSetAt exposes: index 0 is blnd, index 17 is vm.
constexpr ProcSetEntry kRegistry[kProcSetCount] = {
    {kBlnd, 5, 368, gBlnd}, {kConv, 12, 71, gConv},  {kCore, 2, 15, gCore},  {kCurs, 1, 8, gCurs},
    {kDisp, 4, 55, gDisp},  {kFile, 5, 41, gFile},   {kFilt, 7, 210, gFilt}, {kHilv, 5, 15, gHilv},
    {kMemo, 4, 157, gMemo}, {kPntg, 10, 140, gPntg}, {kPath, 13, 44, gPath}, {kPrss, 4, 11, gPrss},
    {kPrnt, 2, 5, gPrnt},   {kRast, 3, 4, gRast},    {kRsmp, 4, 46, gRsmp},  {kSele, 6, 123, gSele},
    {kVide, 1, 16, gVide},  {kVm, 7, 65, gVm},
};

// Null selects the built-in throw in ThrowSystemError.
SystemErrorThrower gThrower = nullptr;

// Prints the set code as hex of its four characters, so rast shows as 72617374. Slot -1 means that
// the set itself was not found and no slot was involved.
[[noreturn]] void RegistrationFault(const char* what, uint32_t code, int slot)
{
    std::fprintf(stderr, "pixelprocs: %s (set %08x, slot %d)\n", what, unsigned(code), slot);
    std::abort();
}

// Searches without filling. FillSlots needs this form: it runs inside the initialiser of the
// static in EnsureFilled, and going through FindProcSet would enter that same initialiser again,
// which is undefined behaviour.
const ProcSetEntry* FindRecord(uint32_t code)
{
    for (const ProcSetEntry& entry : kRegistry) {
        if (entry.code == code)
            return &entry;
    }
    return nullptr;
}

// A new fill function needs both its declaration above and a call here. No call can override an
// earlier one, because FillSlots aborts on a slot that is already set.
void FillAllSets()
{
    conv::FillConvDepthSlots();
    conv::FillConvBilevelSlots();
    conv::FillConvDitherSlots();
    conv::FillConvGradientSlots();
    conv::FillConvGraySlots();
    conv::FillConvHistogramSlots();
    conv::FillConvHueSlots();
    conv::FillConvHueAdjustSlots();
    conv::FillConvMixSlots();
    conv::FillConvPaletteGenSlots();
    conv::FillConvPaletteSearchSlots();
    disp::FillDispSlots();
    disp::FillDispCurvesSlots();
    disp::FillDispDitherSlots();
    disp::FillDispFillSlots();
    file::FillFileFloatSlots();
    file::FillFilePackBitsSlots();
    file::FillFilePackingSlots();
    memo::FillMemoCopiesAndFillsSlots();
    memo::FillMemoBitsSlots();
    memo::FillMemoGradientsSlots();
    memo::FillMemoHalvingSlots();
    memo::FillMemoInterleaveSlots();
    memo::FillMemoReductionsSlots();
    memo::FillMemoStatsSlots();
    memo::FillMemoStretchSlots();
    path::FillPathGeometrySlots();
    path::FillPathCurveSlots();
    path::FillPathFrameSlots();
    path::FillPathLineSlots();
    path::FillPathMaskSlots();
    path::FillPathSpanSlots();
    pntg::FillPntgFrameSlots();
    pntg::FillPntgCoverageSlots();
    pntg::FillPntgEllipseSlots();
    pntg::FillPntgPaintSlots();
    pntg::FillPntgPlaneSlots();
    pntg::FillPntgPyramidSlots();
    pntg::FillPntgTipSlots();
    rast::FillRastSlots();
    FillCoreSlots();
    FillHilvSlots();
    rsmp::FillRsmpPassSlots();
    rsmp::FillRsmpMapSlots();
    rsmp::FillRsmpSpanSlots();
    sele::FillSeleGrowSlots();
    sele::FillSeleHistogramSlots();
    sele::FillSeleRangeSlots();
    sele::FillSeleShapeSlots();
    blnd::FillBlendAlphaSlots();
    blnd::FillBlendAlphaMaskSlots();
    blnd::FillBlendArithmeticSlots();
    blnd::FillBlendColorModeSlots();
    blnd::FillBlendDodgeBurnSlots();
    blnd::FillBlendInterpolatedSlots();
    blnd::FillBlendLabChromaSlots();
    blnd::FillBlendLerpSlots();
    blnd::FillBlendLighterDarkerSlots();
    blnd::FillBlendLinearSlots();
    blnd::FillBlendMatteSlots();
    blnd::FillBlendMixMinMaxSlots();
    blnd::FillBlendMultiplyScreenSlots();
    blnd::FillBlendOverlaySlots();
    blnd::FillBlendRangeSlots();
    blnd::FillBlendRecord8Slots();
    blnd::FillBlendRequestNormalSlots();
    blnd::FillBlendSlotZeroSlots();
    blnd::FillBlendSoftLightSlots();
    blnd::FillBlendTableScaledSlots();
    blnd::FillBlendToneSlots();
    blnd::FillBlendTonePushSlots();
}

void EnsureFilled()
{
    // A function-local static is initialised once even if several threads arrive together; the
    // others wait until the tables are complete. The comma expression only gives the void call a
    // value to store.
    static const bool filled = (FillAllSets(), true);
    (void)filled;
}

}  // namespace

int32_t ProcSetCount()
{
    return kProcSetCount;
}

const ProcSetEntry* ProcSetAt(int32_t index)
{
    // Indices outside 0 to 17 give null, so a caller can walk upwards until null instead of asking
    // for the count.
    if (index < 0 || index >= kProcSetCount)
        return nullptr;
    // The records are constant and could be returned at once, but the tables they point to must be
    // filled before anyone reads them.
    EnsureFilled();
    return &kRegistry[index];
}

// Matches on the code alone, whatever the version; an unknown code gives null.
const ProcSetEntry* FindProcSet(uint32_t code)
{
    EnsureFilled();
    return FindRecord(code);
}

// The version must match exactly, not merely be high enough: path is registered as 13, so asking
// for path 12 gives null.
ProcPtr* FindProcTable(uint32_t code, int16_t version)
{
    EnsureFilled();
    for (const ProcSetEntry& entry : kRegistry) {
        if (entry.code == code && entry.version == version)
            return entry.table;
    }
    return nullptr;
}

// An unknown code gives null, and Routine indexes the result without checking it, so typed slots
// must name a set listed in kRegistry.
ProcPtr* TableOf(uint32_t code)
{
    const ProcSetEntry* entry = FindProcSet(code);
    return entry ? entry->table : nullptr;
}

// Stores entries in list order and aborts at the first bad one, so a mistake shows up on the first
// lookup instead of at some later call.
void FillSlots(uint32_t code, std::initializer_list<SlotEntry> slots)
{
    const ProcSetEntry* entry = FindRecord(code);
    if (!entry)
        RegistrationFault("unknown routine set", code, -1);
    for (const SlotEntry& given : slots) {
        const int slot = given.index;
        const ProcPtr proc = given.proc;
        // The compiler only checks the routine's type. Core and hilv share function types, so a
        // hilv slot in a core list would compile and is caught here.
        if (given.set != code)
            RegistrationFault("typed slot of another set", code, slot);
        // Must come before the table is read below. For rast, with 4 slots, indices 0 to 3 pass.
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
// Separate from ReturnZero because a TypedSlot accepts only a routine of its exact type, return
// width included.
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

// The table is read on each call, so a replaced slot takes effect from the next call on.
void CallCoreEnterRoutine()
{
    Routine(kCoreEnterRoutineSlot)();
}

// The status that the slot returns is dropped; CorePoll has already passed a nonzero one to the
// report slot.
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
    // The hook is expected to throw. If it returns, control falls through to the throw below,
    // which keeps the [[noreturn]] promise.
    if (gThrower)
        gThrower(code);
    throw SystemError{code};
}

// ---- core: host callbacks. Every call between them goes through the table so
// that a host that replaces one slot sees the fixed order of calls.

namespace {

void CoreYield() {}

// Answers yes, so idle work goes ahead unless the host puts its own routine in slot 11.
bool CoreYieldAllowed()
{
    return true;
}

void CoreEnterRoutine()
{
    Routine(kCoreYieldSlot)();
}

// Permission is asked once for both yields; a refusal skips the two together.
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
    // With the default entries one call runs slot 11, slot 11 again, then slot 4 twice.
    if (Routine(kCoreYieldAllowedSlot)())
        CoreIdleWork();
    return 0;
}

void CoreReportStatus(int16_t) {}

// CoreGetStatus returns 0, so the report slot is reached only when slot 9 has been replaced by a
// routine that returns something else.
int16_t CorePoll()
{
    int16_t status = Routine(kCoreGetStatusSlot)();
    if (status != 0)
        Routine(kCoreReportStatusSlot)(status);
    return status;
}

}  // namespace

// Covers all 15 core slots, so none is left null.
void FillCoreSlots()
{
    FillSlots(kCore, {
                         {kCoreEnterRoutineSlot, &CoreEnterRoutine},
                         {kCoreIdleSlot, &CoreIdle},
                         {kCoreNoOp2Slot, &ReturnNothing},
                         {kCoreSetDitherNoiseSlot, &CoreSetDitherNoise},
                         {kCoreYieldSlot, &CoreYield},
                         {kCoreReturnFalse5Slot, &ReturnFalse},
                         {kCoreNoOp6Slot, &ReturnNothing},
                         {kCoreNoOp7Slot, &ReturnNothing},
                         {kCorePollSlot, &CorePoll},
                         {kCoreGetStatusSlot, &CoreGetStatus},
                         {kCoreReportStatusSlot, &CoreReportStatus},
                         {kCoreYieldAllowedSlot, &CoreYieldAllowed},
                         {kCoreReturnZero12Slot, &ReturnZero},
                         {kCoreReturnOne13Slot, &ReturnOne},
                         {kCoreReturnOne14Slot, &ReturnOne},
                     });
}

namespace {

// hilv holds stubs only; it exists for plug-ins that look it up.
}  // namespace

// Fills slots 0 to 5 and 9 to 12 of 15; slots 6, 7, 8, 13 and 14 stay null.
void FillHilvSlots()
{
    FillSlots(kHilv, {
                         {kHilvReturnFalse0Slot, &ReturnFalse},
                         {kHilvNoOp1Slot, &ReturnNothing},
                         {kHilvReturnZero2Slot, &ReturnZero16},
                         {kHilvReturnZero3Slot, &ReturnZero16},
                         {kHilvReturnZero4Slot, &ReturnZero16},
                         {kHilvReturnZero5Slot, &ReturnZero16},
                         {kHilvReturnZero9Slot, &ReturnZero},
                         {kHilvReturnZero10Slot, &ReturnZero16},
                         {kHilvReturnZero11Slot, &ReturnZero16},
                         {kHilvNoOp12Slot, &ReturnNothing},
                     });
}

}  // namespace pixelprocs
