/* A test plug-in written in C: at start-up it acquires every host suite and calls each
 * procedure. A failed check makes start-up fail with its line number, which the test
 * reads back through FailedLine. */
#include <string.h>

#include "pluginhost/Honeyvine.h"

/* Taken from the start-up message before the checks run, since Acquire calls through it. */
static const HVBasicSuite* basic;
/* Zero while no check has failed. Under TP_ASK_HOST it becomes -1 when the host leaves `found` at
   zero. */
static int failedLine;
static void* recordedPage;

/* Returns from the function that uses it, so it belongs in functions that answer 0 for success and
   a line number otherwise; the rest of that function is skipped. The do-while makes it one
   statement, usable as the body of an unbraced loop. */
#define CHECK(c)                                                                                                       \
    do {                                                                                                               \
        if (!(c))                                                                                                      \
            return __LINE__;                                                                                           \
    } while (0)

/* Exported even if the build hides symbols by default, so the test can look it up by name in the
   loaded plug-in. */
__attribute__((visibility("default"))) int FailedLine(void)
{
    return failedLine;
}

/* The page this plug-in recorded into a display list at start-up (null when none); the
 * plug-in keeps it until it shuts down or records another. */
__attribute__((visibility("default"))) void* RecordedPage(void)
{
    return recordedPage;
}

static const void* Acquire(const char* name, int32_t version)
{
    const void* table = NULL;
    return basic->AcquireSuite(name, version, &table) == 0 ? table : NULL;
}

#ifndef TP_ASK_HOST
static const struct HVParserSupportSuite* pageSuite; /* the suite that recorded it, to release it */

/* Answers 1 when each slot holds a procedure that returns 0, except `nullSlot`, which must be
   empty; -1 matches no index and so exempts none. This is the reverse of the Check functions,
   where 0 means success. */
static int AllZero(const HVPlaceholderProc* procs, int count, int nullSlot)
{
    for (int i = 0; i < count; ++i) {
        if (i == nullSlot) {
            if (procs[i])
                return 0;
            continue;
        }
        if (!procs[i] || procs[i]() != 0)
            return 0;
    }
    return 1;
}

static int CheckPlaceholders(void)
{
    const HVActionSpecSuite* action = Acquire(HV_ACTION_SPEC_SUITE, 3);
    /* Versions 2 and 3 must lead to the same table, not to equal copies. */
    CHECK(action && action == Acquire(HV_ACTION_SPEC_SUITE, 2));
    CHECK(AllZero(action->procs, 23, -1));
    const HVColorPickerSuite* picker = Acquire(HV_COLOR_PICKER_SUITE, 1);
    CHECK(picker && AllZero(picker->procs, 4, -1));
    const HVFilterSuite* filter = Acquire(HV_FILTER_SUITE, 2);
    CHECK(filter && AllZero(filter->procs, 10, 6));
    const HVProgressSuite* progress = Acquire(HV_PROGRESS_SUITE, 1);
    CHECK(progress && AllZero(progress->procs, 5, -1));
    const HVPropertySuite* property = Acquire(HV_PROPERTY_SUITE, 1);
    CHECK(property && AllZero(property->procs, 13, -1));
    CHECK(!Acquire(HV_IMAGE_EXTRAS_SUITE, 2) && !Acquire(HV_IMAGE_EXTRAS_SUITE, 3));
    /* Unlike the image extras suite, which is refused, this one is granted in three versions with
       a table of 16 empty slots. */
    for (int version = 2; version <= 4; ++version) {
        const HVSwiftpaneSuite* pane = Acquire(HV_SWIFTPANE_SUITE, version);
        CHECK(pane);
        for (int i = 0; i < 16; ++i)
            CHECK(!pane->procs[i]);
    }
    return 0;
}

static int CheckSmallSuites(void)
{
    const HVAbortSuite* abortSuite = Acquire(HV_ABORT_SUITE, 2);
    CHECK(abortSuite && abortSuite->AbortRequested() == 0);
    CHECK(abortSuite->IsMainThread() == 0 || abortSuite->IsMainThread() == 1);
    const HVBottleneckSuite* bottleneck = Acquire(HV_BOTTLENECK_SUITE, 1);
    CHECK(bottleneck && bottleneck->Count() == 18);
    const HVProcSetEntry* first = bottleneck->EntryAt(0);
    CHECK(first && first->code == (uint32_t)HV_CODE('b', 'l', 'n', 'd') && first->version == 5);
    /* With 18 entries the last index is 17, so 18 is the first one out of range. */
    CHECK(!bottleneck->EntryAt(18) && !bottleneck->EntryAt(-1));
    CHECK(bottleneck->Find(HV_CODE('b', 'l', 'n', 'd')) == first);
    /* The lookup wants the exact version: 5 finds the table and 4 finds nothing. */
    CHECK(bottleneck->FindTable(HV_CODE('b', 'l', 'n', 'd'), 5) == first->table);
    CHECK(!bottleneck->FindTable(HV_CODE('b', 'l', 'n', 'd'), 4));
    const HVPurgeControlSuite* purge = Acquire(HV_PURGE_CONTROL_SUITE, 1);
    /* Zero and negative requests become 0x40000000, and a positive one passes unchanged. */
    CHECK(purge && purge->Request(0) == 0x40000000 && purge->Request(-3) == 0x40000000 && purge->Request(9) == 9);
    CHECK(purge->Pass(77) == 77);
    const HVPaletteSuite* palette = Acquire(HV_PALETTE_SUITE, 1);
    CHECK(palette && palette->Answer() != 0);
    const HVDusklensSuite* dusk = Acquire(HV_DUSKLENS_SUPPORT_SUITE, 1);
    int32_t rect[4] = {10, 20, 110, 220};
    CHECK(dusk && dusk->DisplayPixels(NULL, rect, 0, 0, NULL) == 0 && !dusk->Unused);
    return 0;
}

/* The binding library as a page-description plug-in sees it: the host handle leads to
 * the procedures by name. */
typedef struct NXOHostRecord {
    /* Not read here, but it has to stay first: the host's record is read through this layout, and
       `findProcedure` must sit at the same offset. */
    uint32_t check;
    void* (*findProcedure)(const char* name);
} NXOHostRecord;
/* findProcedure returns an untyped pointer, so these signatures must match the host's procedures
   exactly; the casts hide a mismatch from the compiler. */
typedef int32_t (*NewDisplayListFn)(void** out);
typedef int32_t (*FillFn)(uint32_t port, const float* points, uint32_t count, float r, float g, float b);
typedef int32_t (*StrokeFn)(uint32_t port, const float* points, uint32_t count, int32_t closed, float width, float r,
                            float g, float b);
typedef int32_t (*ImageFn)(uint32_t port, float x, float y, float w, float h, const uint8_t* rgb, int32_t pixelWidth,
                           int32_t pixelHeight, int32_t rowBytes);
typedef int32_t (*WriteFn)(void* stream, const void* buffer, uint32_t count);
typedef int32_t (*SeekFn)(void* stream, int32_t offset, int32_t origin);
typedef uint32_t (*ReadFn)(void* stream, void* buffer, uint32_t count);

/* The page (200 x 100 units, y upwards) that the host's test draws again with cairo. */
static const float kRed[8] = {10, 10, 60, 10, 60, 40, 10, 40};
static const float kBlue[6] = {80, 60, 140, 60, 110, 95};
static const float kGreen[6] = {20, 70, 70, 90, 120, 70};
/* Two rows of four RGB pixels at three bytes each, without padding: 12 bytes a row, 24 in total. */
static const uint8_t kImage[2 * 4 * 3] = {255, 0, 0, 0,   255, 0,   0, 0,   255, 255, 255, 0,
                                          0,   0, 0, 128, 128, 128, 0, 255, 255, 255, 0,   255};

/* Clearing the pointer makes a second call do nothing, so both RecordPage and the shutdown message
   can call this without knowing whether a page exists. */
static void ReleasePage(void)
{
    if (recordedPage && pageSuite)
        pageSuite->ReleaseObject(recordedPage);
    recordedPage = NULL;
}

static int RecordPage(const HVParserSupportSuite* parser, const NXOHostRecord* host)
{
    ReleasePage();
    NewDisplayListFn newList = (NewDisplayListFn)host->findProcedure("TVKNewDisplayListProc");
    FillFn fill = (FillFn)host->findProcedure("TVKPortFillPathProc");
    StrokeFn stroke = (StrokeFn)host->findProcedure("TVKPortStrokePathProc");
    ImageFn image = (ImageFn)host->findProcedure("TVKPortDrawImageProc");
    CHECK(newList && fill && stroke && image);
    void* list = NULL;
    CHECK(newList(&list) == 0 && list);
    /* The drawing procedures take the port as 32 bits, so its value has to fit although the suite
       hands it out as an intptr_t. */
    intptr_t port = parser->NewDisplayListPort(list);
    CHECK(port != 0);
    CHECK(fill((uint32_t)port, kRed, 4, 1, 0, 0) == 0);
    CHECK(fill((uint32_t)port, kBlue, 3, 0, 0, 1) == 0);
    CHECK(stroke((uint32_t)port, kGreen, 3, 0, 4, 0, 0.5f, 0) == 0);
    CHECK(image((uint32_t)port, 150, 20, 40, 20, kImage, 4, 2, 12) == 0);
    /* The port is given up, but the list lives on in `recordedPage`, together with the suite that
       can release it. Both are set after the last check, so a failed recording never publishes a
       page. */
    parser->DisposeDisplayListPort(port);
    recordedPage = list;
    pageSuite = parser;
    return 0;
}

static int CheckParserSupport(void)
{
    const HVParserSupportSuite* parser = Acquire(HV_PARSER_SUPPORT_SUITE, 5);
    CHECK(parser);
    const NXOHostRecord* host = (const NXOHostRecord*)parser->GetBindingHost();
    CHECK(host && host->findProcedure);
    /* A temporary-file stream: written, read back, released. */
    void* stream = parser->NewTempFileStream();
    CHECK(stream);
    WriteFn write = (WriteFn)host->findProcedure("NXOStreamWriteProc");
    SeekFn seek = (SeekFn)host->findProcedure("NXOStreamSeekProc");
    ReadFn read = (ReadFn)host->findProcedure("NXOStreamReadProc");
    CHECK(write && seek && read);
    char back[6] = {0};
    /* Seven bytes go out without the terminator. Seeking to offset 1 skips the `s`, so the five
       bytes read back are `cratc`. Write and seek answer 0 for success, read the number of bytes. */
    CHECK(write(stream, "scratch", 7) == 0 && seek(stream, 1, 0) == 0 && read(stream, back, 5) == 5);
    CHECK(memcmp(back, "cratc", 5) == 0);
    parser->ReleaseObject(stream);
    parser->ReleaseObject(NULL);
    CHECK(parser->Empty4() == 0 && parser->Empty7() == 0 && parser->Empty9() == 0 && parser->Empty13() == 0);
    parser->Empty8();
    parser->Empty10();
    CHECK(parser->NewDisplayListPort(NULL) == 0);
    /* A number that didn't come from NewDisplayListPort must be tolerated. */
    parser->DisposeDisplayListPort(12345);
    CHECK(parser->RenderDisplayList(NULL, 0, 0, 10, 10, 0, 0.f, 0.f, 10.f, 10.f, 0, 0, NULL) == 0);
    /* The line number is passed on as it is; CHECK would replace it with one from this function. */
    int line = RecordPage(parser, host);
    if (line)
        return line;
    int32_t w = 2048, h = 1024;
    CHECK(parser->FitRenderSize(0, &w, &h) == 0 && w == 1024 && h == 512);
    CHECK(parser->FitRenderSize(0, NULL, &h) == -1);
    return 0;
}

static int CheckMessageInfo(void)
{
    const HVMessageInfoSuite* info = Acquire(HV_MESSAGE_INFO_SUITE, 1);
    int record = 0;
    intptr_t value = 0;
    CHECK(info && info->SetInfo(&record, HV_CODE('e', 'r', 'r', ' '), 5) == 0);
    CHECK(info->HasInfo(&record, HV_CODE('e', 'r', 'r', ' ')));
    CHECK(info->GetInfo(&record, HV_CODE('e', 'r', 'r', ' '), &value) == 0 && value == 5);
    CHECK(info->RemoveInfo(&record, HV_CODE('e', 'r', 'r', ' ')) == 0);
    CHECK(info->RemoveAllInfo(&record) == 0);
    CHECK(info->GetInfo(&record, HV_CODE('e', 'r', 'r', ' '), &value) == HV_ERR_NO_INFO);
    CHECK(info->SetInfo(NULL, 1, 1) == -1);
    return 0;
}

static int CheckStrings(void)
{
    const HVZStringSuite* z = Acquire(HV_ZSTRING_SUITE, 1);
    const HVZStringDictionarySuite* dict = Acquire(HV_ZSTRING_DICTIONARY_SUITE, 1);
    CHECK(z && dict && dict->AddDictionary(NULL) == 0 && dict->RemoveDictionary(NULL) == 0);
    HVZStringRef s = NULL, t = NULL, u = NULL;
    /* No dictionary supplies this key, so the text after `=` is used, and `^0` in it marks the
       place of parameter 0. */
    CHECK(dict->GetString(NULL, "$$$/Test/Nowhere=Fallback ^0", &s) == 0);
    CHECK(z->HasParam(s, 0) && !z->HasParam(s, 1));
    CHECK(z->MakeFromInteger(42, &t) == 0 && z->ReplaceParam(s, 0, t) == 0);
    char text[32];
    /* `Fallback 42` has 11 characters; this length counts the terminator as well, hence 12. */
    CHECK(z->LengthAsCString(s) == 12 && z->AsCString(s, text, sizeof text) == 0 && strcmp(text, "Fallback 42") == 0);
    uint16_t units[32];
    CHECK(z->LengthAsUnicode(s) == 12 && z->AsUnicode(s, units, 31) == 0 && units[0] == 'F' && units[11] == 0);
    uint8_t counted[16];
    /* The counted length leaves out the length byte, so it is 11. With room for 3 the text is cut,
       and the first byte records the 3 characters kept. */
    CHECK(z->LengthAsCountedString(s) == 11 && z->AsCountedString(s, counted, 3) == 0 && counted[0] == 3);
    CHECK(z->Copy(s, &u) == 0 && z->TrimSpaces(u) == 0 && z->TrimEllipsis(u) == 0 && z->RemoveAccelerators(u) == 0);
    CHECK(!z->IsEmpty(u) && !z->IsAllSpaces(u));
    /* Copy gives one reference and AddRef a second, so two releases balance them. */
    CHECK(z->AddRef(u) == 0 && z->Release(u) == 0 && z->Release(u) == 0);
    const uint16_t hi[2] = {'h', 'i'};
    const uint8_t countedIn[3] = {2, 'o', 'k'};
    HVZStringRef made[5] = {0};
    /* The 4 is the size of `hi` in bytes, not its two units. */
    CHECK(z->MakeFromUnicode(hi, 4, &made[0]) == 0 && z->MakeFromCString("abc", 3, &made[1]) == 0);
    CHECK(z->MakeFromCountedString(countedIn, 0, &made[2]) == 0 && z->MakeFromFixed(0x18000, 1, 0, 0, &made[3]) == 0);
    CHECK(z->MakeFromFloat(0.5, &made[4]) == 0);
    for (int i = 0; i < 5; ++i)
        CHECK(z->Release(made[i]) == 0);
    HVZStringRef empty = z->MakeEmpty();
    CHECK(empty && z->IsEmpty(empty) && z->IsAllSpaces(empty) && z->Release(empty) == 0);
    CHECK(z->Release(s) == 0 && z->Release(t) == 0);
    /* Null is an error here, whereas the parser suite's ReleaseObject takes it. */
    CHECK(z->Release(NULL) == -1);
    return 0;
}

static int CheckHostIdentity(void)
{
    const HVVantorHostSuite* vantor = Acquire(HV_VANTOR_HOST_SUITE, 1);
    CHECK(vantor && vantor->Zero() == 0);
    vantor->ParentWindow();
    const HVTSAdapterHostSuite* host = Acquire(HV_TSADAPTER_HOST_SUITE, 1);
    CHECK(host && host->HostSignature() == (uint32_t)HV_CODE('V', 'n', 't', 'r') && host->HostVersion() == 0x30000);
    CHECK(strcmp(host->hostName, "Kovra Vantor") == 0 && host->exportVersion == 1 && host->StartupCallback(NULL) == 0);
    return 0;
}

static int CheckAll(void)
{
    /* Each later group runs only if those before it answered 0, so the result is the line of the
       first failure. */
    int line = CheckPlaceholders();
    if (!line)
        line = CheckSmallSuites();
    if (!line)
        line = CheckParserSupport();
    if (!line)
        line = CheckMessageInfo();
    if (!line)
        line = CheckStrings();
    if (!line)
        line = CheckHostIdentity();
    return line;
}
#endif

/* With TP_ASK_HOST the plug-in instead asks for the host's export at start-up. */
__attribute__((visibility("default"))) HVError SuitesPluginMain(HVAtom caller, HVAtom selector, void* message)
{
    const HVMessageHeader* header = (const HVMessageHeader*)message;
#ifndef TP_ASK_HOST
    if (strcmp(caller, "HV Interface") == 0 && strcmp(selector, "Shutdown") == 0) {
        ReleasePage();
        return 0;
    }
#endif
    /* Messages other than start-up are accepted and ignored, before anything is read through
       `header`. */
    if (strcmp(caller, "HV Interface") != 0 || strcmp(selector, "Startup") != 0)
        return 0;
    basic = header->basicSuite;
#ifdef TP_ASK_HOST
    const HVInterfaceSuite* iface = Acquire(HV_INTERFACE_SUITE, 2);
    int32_t found = 0;
    /* A missing suite or a failed call stops start-up. A call that succeeds but finds nothing lets
       start-up succeed and shows up in FailedLine as -1. */
    if (!iface || iface->StartExporters(NULL, "Kovra Vantor", 1, &found) != 0)
        return HV_CODE('F', 'a', 'i', 'l');
    failedLine = found ? 0 : -1;
    return 0;
#else
    failedLine = CheckAll();
    /* The caller gets just the failure code; the line itself waits in `failedLine`. */
    return failedLine ? HV_CODE('F', 'a', 'i', 'l') : 0;
#endif
}
