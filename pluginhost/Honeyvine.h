/* The plug-in interface of the Honeyvine plug-in manager, shared by the host, the
 * test plug-ins and the format plug-ins. Plain C.
 *
 * Records that were written for 32-bit words keep their fields in order; pointers and
 * handles are pointer-sized, four-character codes, versions and results stay 32-bit.
 * Slot positions of the suite tables are the interface: never reorder them, only
 * append. Sizes and offsets are checked at the end of this file. */
#ifndef KALVENOR_HONEYVINE_H
#define KALVENOR_HONEYVINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C interface between a plug-in host and its plug-ins: result codes, opaque handles,
   message records and the tables of procedure pointers called suites. A plug-in is entered through
   an HVEntryProc with a caller, a selector and a message record that begins with an
   HVMessageHeader; through the header's basicSuite it asks for further suites by name and version.
   Many procedures return an HVError and answer through out pointers. Host and plug-ins are
   compiled apart, so the order, size and offset of fields are the contract, and the assertions at
   the end hold the main ones in place. */
typedef int32_t HVError;
/* Pointer comparison holds only among atoms of one pool; a string literal or another pool's atom
   with the same text has a different address. */
typedef const char* HVAtom; /* the pool's own copy of a text; compared by pointer */

/* Puts the first character in the top byte: K, O, V, R give 0x4B4F5652. The casts to uint8_t stop
   a negative char from spreading its sign over the other bytes, and the shifts are done unsigned
   so that they cannot overflow. */
#define HV_CODE(a, b, c, d)                                                                                            \
    ((int32_t)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) |       \
               (uint32_t)(uint8_t)(d)))

/* Test results against this, not by sign: HV_ERR_MEMORY is negative, but a code such as
   HV_ERR_PARM, 0x5061726D, is positive. */
#define HV_NO_ERROR 0
#define HV_ERR_MEMORY (-148)
#define HV_ERR_PARM HV_CODE('P', 'a', 'r', 'm')
#define HV_ERR_SUITE_NOT_FOUND HV_CODE('S', '!', 'F', 'd')
#define HV_ERR_PLUGIN_NOT_FOUND HV_CODE('P', '!', 'F', 'd')
#define HV_ERR_SUITE_RELEASED HV_CODE('S', 'R', 'e', 'l')
#define HV_ERR_SUITE_EXISTS HV_CODE('S', 'E', 'x', 'i')
#define HV_ERR_SUITE_INTERNAL_VERSION HV_CODE('S', 'I', 'V', 's')
#define HV_ERR_SUITE_TABLE_MISSING HV_CODE('P', 'i', 'H', '0')
#define HV_ERR_PLUGIN_ITERATOR HV_CODE('P', 'i', 'L', 'I')
#define HV_ERR_SUITE_ITERATOR HV_CODE('S', 'L', 'I', 't')
#define HV_ERR_FILE_ITERATOR HV_CODE('B', 'F', 'I', 't')
#define HV_ERR_ADAPTER_ITERATOR HV_CODE('B', 'd', 'A', 'L')
#define HV_ERR_PROPERTY_ITERATOR HV_CODE('B', 'P', 'r', 'I')
#define HV_ERR_ADAPTER_EXISTS HV_CODE('A', 'd', 'E', 'x')
#define HV_ERR_NO_ADAPTER HV_CODE('?', 'A', 'd', 'p')
#define HV_ERR_FOREIGN_PLUGIN HV_CODE('N', 'H', 'V', 'P')
#define HV_ERR_ALREADY_IN_CALL HV_CODE('A', 'I', 'S', 'C')
#define HV_ERR_CANNOT_ACQUIRE HV_CODE('!', 'A', 'c', 'q')
#define HV_ERR_ACCESS_RELEASED HV_CODE('A', 'l', 'R', 'l')
#define HV_ERR_FOLDER HV_CODE('T', 'A', 'd', 'd')
#define HV_ERR_HOST_STOP HV_CODE('H', '!', 'S', 't')
#define HV_ERR_BLOCKS_ALIVE HV_CODE('!', 'N', 'o', 'w')
#define HV_ERR_NOT_DEBUGGING HV_CODE('!', 'N', 'b', 'l')

#define HV_HEADER_CHECK HV_CODE('H', 'V', 'C', 'k')
#define HV_VENDOR_KOVR HV_CODE('K', 'O', 'V', 'R')
#define HV_KIND_PLUGIN HV_CODE('H', 'V', 'P', 'L')
#define HV_PURGE_FLUSHED HV_CODE('p', 'F', 'l', 's')

/* Property keys under the vendor 'KOVR'. */
#define HV_KEY_KIND HV_CODE('k', 'i', 'n', 'd')
/* HV_CODE yields a signed value while vendor and key are uint32_t in the property records; the
   conversion keeps all bits, so comparisons hold. */
#define HV_KEY_INTERFACE_VERSION HV_CODE('i', 'v', 'r', 's')
#define HV_KEY_NAME HV_CODE('p', 'i', 'n', 'm')
#define HV_KEY_ENTRY HV_CODE('w', 'x', '8', '6')
#define HV_KEY_ADAPTER HV_CODE('a', 'd', 'p', 't')
#define HV_KEY_FLAGS HV_CODE('A', 'c', 'p', 'M')
#define HV_KEY_EXPORTS HV_CODE('e', 'x', 'p', 't')
#define HV_KEY_STARTUP_GROUP HV_CODE('S', 't', 's', 'P')
#define HV_KEY_RELEASE HV_CODE('R', 'e', 'l', 'P')

/* Bits of the 'AcpM' word. */
#define HV_ACPM_ASK_PROPERTIES 0x1
#define HV_ACPM_NO_SHUTDOWN 0x2
#define HV_ACPM_PURGES 0x4

/* Plug-in flags. */
#define HV_FLAG_STARTED 0x01
/* The eight flags take up one byte from 0x01 to 0x80, so a ninth would need 0x100 and storage
   wider than a byte. */
#define HV_FLAG_BROKEN 0x02
#define HV_FLAG_PROVIDER 0x04
#define HV_FLAG_IN_ACCESS 0x08
#define HV_FLAG_IN_CALL 0x10
#define HV_FLAG_SKIP_SHUTDOWN 0x20
#define HV_FLAG_COMPLETED 0x40
#define HV_FLAG_RESERVED 0x80

/* Paths: a Linux path can be PATH_MAX bytes, so path records are that long. A path
 * that does not fit is skipped, never cut. */
#define HV_PATH_SIZE 4096

/* Host notifications (host procedure "notify"). */
#define HV_NOTIFY_PLUGIN_MADE 0
/* The argument of this event is an HVFailureReport. The event numbers have gaps, so do not index a
   table by them without a check. */
#define HV_NOTIFY_START_FAILED 4
#define HV_NOTIFY_STARTING 5

/* Filter selectors. */
#define HV_FILTER_PATH 0
#define HV_FILTER_FILE 1
#define HV_FILTER_PLAIN_PLUGINS 3

/* Reasons of the "HV Access" message. */
#define HV_ACCESS_OTHER 0
#define HV_ACCESS_STARTING 1
#define HV_ACCESS_SHUTTING_DOWN 2
#define HV_ACCESS_DISPOSING 3

/* These structures are only named, not defined, in this interface. Plug-ins hold pointers and pass
   them back to a suite, so the fields behind them can change without breaking a compiled plug-in. */
typedef struct HVPlugin HVPlugin;
typedef struct HVPluginList HVPluginList;
typedef struct HVPluginListIterator HVPluginListIterator;
typedef struct HVSuite HVSuite;
typedef struct HVSuiteList HVSuiteList;
typedef struct HVSuiteListIterator HVSuiteListIterator;
typedef struct HVFile HVFile;
typedef struct HVFileList HVFileList;
typedef struct HVFileListIterator HVFileListIterator;
typedef struct HVProperty HVProperty;
typedef struct HVPropertyList HVPropertyList;
typedef struct HVPropertyListIterator HVPropertyListIterator;
typedef struct HVStringPool HVStringPool;
typedef struct HVAdapter HVAdapter;
typedef struct HVAdapterList HVAdapterList;
typedef struct HVAdapterListIterator HVAdapterListIterator;
typedef struct HVAccess HVAccess;
/* Unlike the handles above, this one is defined further down. The early name is needed because
   HVMessageHeader points to it. */
typedef struct HVBasicSuite HVBasicSuite;

/* A plug-in's entry point, and the handler of an internal plug-in. */
typedef HVError (*HVEntryProc)(HVAtom caller, HVAtom selector, void* message);

/* One property as stored in a property list: 16-byte head, then the data padded with
 * zero bytes to a multiple of 4. */
typedef struct HVRawProperty {
    uint32_t vendor;
    uint32_t key;
    uint32_t id;
    /* Round up to find the record's extent: 5 data bytes occupy 8, and with the 16-byte head the
       record takes 24. */
    uint32_t length; /* data bytes, without the padding */
} HVRawProperty;
/* The cast to a byte pointer comes first, so the 16 is added in bytes. It also drops const: data
   reached from a const property must still only be read. */
#define HV_RAW_DATA(raw) ((uint8_t*)(raw) + sizeof(HVRawProperty))

/* First member of each message record here, so a pointer to the message can also be read as a
   pointer to its header. The two 32-bit words fill the first 8 bytes and put plugin at 8, globals
   at 16 and basicSuite at 24. */
typedef struct HVMessageHeader {
    int32_t check; /* 'HVCk' */
    int32_t reserved;
    HVPlugin* plugin;
    intptr_t globals; /* stored back into the plug-in after the call */
    const HVBasicSuite* basicSuite;
} HVMessageHeader;

typedef struct HVAccessMessage {
    HVMessageHeader header;
    int32_t reason;
    int32_t reserved;
} HVAccessMessage;

/* A question with its answer in one record: vendor, key and id go in, property comes back. The
   three words and the reserved one take offsets 32 to 47, so the pointer lands on 48. */
typedef struct HVPropertiesMessage {
    HVMessageHeader header;
    uint32_t vendor;
    uint32_t key;
    uint32_t id;
    int32_t reserved;
    const HVRawProperty* property; /* answered by the plug-in */
    intptr_t wordA;
    intptr_t wordB;
} HVPropertiesMessage;

/* Asked for every library a purge may unload: set *unload to nonzero to unload it. */
typedef HVError (*HVPurgeProc)(HVAtom caller, HVAccess* access, int32_t* unload);

/* Fields of 32 bits are grouped in pairs or fours so that pointers start on multiples of 8:
   result, vendor, key and id fill 48 to 63 and property follows at 64. A reserved word completes
   count and found in the same way. */
typedef struct HVAdapterMessage {
    HVMessageHeader header;
    HVAdapter* adapter;
    HVPlugin* plugin;
    HVError result;
    uint32_t vendor;
    uint32_t key;
    uint32_t id;
    const HVRawProperty* property;
    HVPurgeProc purgeProc;
    int32_t count;
    int32_t reserved1;
    HVSuiteList* suiteList;
    HVSuite* suite;
    HVPlugin* provider;
    const void* table;
    int32_t found;
    int32_t reserved2;
    HVAtom caller;
    HVAtom selector;
    void* message;
} HVAdapterMessage;

/* The host procedures: 21 entries; null entries get the manager's defaults when it opens. */
typedef struct HVHostProcs {
    /* The block, object, notify and reportError procedures take a ctx argument; the remaining ones
       take none and have to find their state by other means. */
    void* context;
    void* (*allocateBlock)(intptr_t size, void* ctx);
    void (*freeBlock)(void* block, void* ctx);
    void* (*reallocateBlock)(void* block, intptr_t size, void* ctx);
    /* Objects have a trio of their own beside the blocks. Free or resize memory through the trio
       that allocated it, because a host may back the two with different allocators. */
    void* (*allocateObject)(intptr_t size, void* ctx);
    void (*freeObject)(void* block, void* ctx);
    void* (*reallocateObject)(void* block, intptr_t size, void* ctx);
    void (*notify)(int32_t event, void* argument, void* ctx);
    /* The number in a reserved name is its slot counted from 0, context being slot 0. Removing it
       would move all later entries and break compiled plug-ins. */
    void (*reserved8)(void);
    void (*fatal)(void);
    void (*reportError)(HVError error, void* ctx);
    void (*reserved11)(void);
    HVError (*newStringPool)(HVStringPool** pool);
    HVError (*disposeStringPool)(HVStringPool* pool);
    HVError (*makeAtom)(HVStringPool* pool, const char* text, HVAtom* atom);
    /* Data among the procedures: this slot holds a pool pointer, yet counts as one of the 21
       entries, at offset 15 * 8 = 120. */
    HVStringPool* stringPool;
    int32_t (*filter)(int32_t selector, const void* argument);
    HVError (*discover)(void);
    int32_t (*refusePlugin)(HVPlugin* plugin);
    /* No size is passed, so the caller must supply a buffer of the full HV_PATH_SIZE bytes. The
       same holds for the path outputs of the suites below. */
    int32_t (*resolveShortcut)(const char* path, char* resolved /* HV_PATH_SIZE */);
    int32_t (*findAccess)(HVPlugin* plugin, HVAccess** access);
} HVHostProcs;

/* Failure report of the "notify" event 4. */
typedef struct HVFailureReport {
    char fileSpec[HV_PATH_SIZE];
    HVError error;
} HVFailureReport;

/* ---- Suites: name, API version, table. ---- */

#define HV_ACCESS_SUITE "HV Access Suite"
#define HV_ACCESS_SUITE_VERSION 3
typedef struct HVAccessSuite {
    HVError (*Acquire)(HVPlugin* plugin, HVAccess** access);
    HVError (*Release)(HVAccess* access);
    HVError (*Find)(HVPlugin* plugin, HVAccess** access);
    HVError (*GetPlugin)(HVAccess* access, HVPlugin** plugin);
    HVError (*GetEntry)(HVAccess* access, HVEntryProc* entry);
    HVError (*GetUsers)(HVAccess* access, int32_t* users);
    HVError (*GetInfo)(HVAccess* access, void** module, intptr_t* accessData);
    HVError (*GetAccessData)(HVPlugin* plugin, intptr_t* data);
    HVError (*SetAccessData)(HVPlugin* plugin, intptr_t data);
    /* Two results are kept apart: the returned HVError is this procedure's own, while result
       receives one of the type an HVEntryProc returns. */
    HVError (*Call)(HVAccess* access, HVAtom caller, HVAtom selector, void* message, HVError* result);
    HVError (*GetCurrentPlugin)(HVPlugin** plugin);
    HVError (*SetCurrentPlugin)(HVPlugin* plugin);
} HVAccessSuite;

#define HV_ADAPTERS_SUITE "HV Adapters Suite"
#define HV_ADAPTERS_SUITE_VERSION 3
/* Shows the shape that several list suites share: NewList and FreeList, Add, and an iterator made
   by NewIterator, moved by Next and given back with FreeIterator. */
typedef struct HVAdaptersSuite {
    HVError (*NewList)(HVAdapterList** list);
    HVError (*FreeList)(HVAdapterList* list);
    HVError (*Add)(HVAdapterList* list, HVPlugin* plugin, const char* name, int32_t version, HVAdapter** adapter);
    HVError (*Find)(HVAdapterList* list, const char* name, HVAdapter** adapter);
    HVError (*NewIterator)(HVAdapterList* list, HVAdapterListIterator** iterator);
    HVError (*Next)(HVAdapterListIterator* iterator, HVAdapter** adapter);
    HVError (*FreeIterator)(HVAdapterListIterator* iterator);
    HVError (*GetPlugin)(HVAdapter* adapter, HVPlugin** plugin);
    HVError (*GetName)(HVAdapter* adapter, HVAtom* name);
    HVError (*GetVersion)(HVAdapter* adapter, int32_t* version);
} HVAdaptersSuite;

#define HV_BASIC_SUITE "HV Basic Suite"
#define HV_BASIC_SUITE_VERSION 4
/* The suite handed over in each message header, and so the one a plug-in has before acquiring
   others. IsEqual answers a truth value rather than an HVError, so zero there does not mean
   success. */
struct HVBasicSuite {
    /* The table comes back untyped: assign it to the structure that belongs to the name and
       version passed in. Give it back through ReleaseSuite with the same pair. */
    HVError (*AcquireSuite)(const char* name, int32_t apiVersion, const void** table);
    HVError (*ReleaseSuite)(const char* name, int32_t apiVersion);
    int32_t (*IsEqual)(const char* a, const char* b);
    HVError (*AllocateBlock)(intptr_t size, void** block);
    HVError (*FreeBlock)(void* block);
    /* The result has a pointer of its own because the block may move; the old address must not be
       used after success. */
    HVError (*ReallocateBlock)(void* block, intptr_t size, void** newBlock);
    HVError (*Undefined)(void);
};

#define HV_BLOCKS_SUITE "HV Blocks Suite"
#define HV_BLOCKS_SUITE_VERSION 2
typedef struct HVBlocksSuite {
    HVError (*Allocate)(intptr_t size, const char* tag, void** block);
    HVError (*Free)(void* block);
    HVError (*Reallocate)(void* block, intptr_t size, const char* tag, void** newBlock);
} HVBlocksSuite;

#define HV_BLOCK_DEBUG_SUITE "HV Block Debug Suite"
#define HV_BLOCK_DEBUG_SUITE_VERSION 2
typedef struct HVBlockDebugSuite {
    HVError (*GetDebug)(int32_t* debug);
    HVError (*SetDebug)(int32_t debug);
    HVError (*GetFirst)(void** block);
    /* There is no iterator object here: the walk continues from the block it is given. Fetch the
       next block before freeing the current one. */
    HVError (*GetNext)(void* block, void** next);
    HVError (*GetTag)(void* block, const char** tag);
} HVBlockDebugSuite;

#define HV_CACHES_SUITE "HV Caches Suite"
#define HV_CACHES_SUITE_VERSION 2
typedef struct HVCachesSuite {
    HVError (*Flush)(HVPurgeProc purgeProc, int32_t* flushed);
} HVCachesSuite;

/* The 32-bit attributes are followed by 4 bytes of padding, as creationTime has to start on a
   multiple of 8; extension ends up at 24. */
typedef struct HVFileInfo {
    uint32_t attributes;
    int64_t creationTime; /* nanoseconds since 1970 */
    int64_t writeTime;
    const char* extension;
} HVFileInfo;

#define HV_FILES_SUITE "HV Files Suite"
#define HV_FILES_SUITE_VERSION 3
typedef struct HVFilesSuite {
    HVError (*NewList)(HVFileList** list);
    HVError (*FreeList)(HVFileList* list);
    HVError (*AddFolder)(HVFileList* list, const char* path);
    HVError (*NewIterator)(HVFileList* list, HVFileListIterator** iterator);
    HVError (*Next)(HVFileListIterator* iterator, HVFile** file);
    HVError (*FreeIterator)(HVFileListIterator* iterator);
    HVError (*GetPath)(HVFile* file, char* path /* HV_PATH_SIZE */);
    HVError (*GetInfo)(HVFile* file, HVFileInfo* info);
    HVError (*GetPluginMade)(HVFile* file, int32_t* made);
    HVError (*SetPluginMade)(HVFile* file, int32_t made);
    HVError (*GetPropertyLists)(HVFile* file, HVPropertyList** lists);
    HVError (*AddPropertyList)(HVFile* file, HVPropertyList* list);
} HVFilesSuite;

#define HV_INTERFACE_SUITE "HV Interface Suite"
#define HV_INTERFACE_SUITE_VERSION 2
typedef struct HVInterfaceSuite {
    HVError (*Send)(HVPlugin* plugin, HVAtom caller, HVAtom selector, void* message, HVError* result);
    /* Prepares the header that a message starts with. StoreGlobals takes a header too, because the
       plug-in may have changed globals during the call and that value goes back into the plug-in. */
    HVError (*SetupHeader)(HVPlugin* plugin, HVMessageHeader* header);
    HVError (*StoreGlobals)(HVPlugin* plugin, HVMessageHeader* header);
    HVError (*StartExporters)(HVPluginList* list, const char* name, int32_t version, int32_t* found);
} HVInterfaceSuite;

#define HV_PLUGINS_SUITE "HV Plug-ins Suite"
#define HV_PLUGINS_SUITE_VERSION 5
/* With 28 entries this is the longest of the manager's own tables. Many entries come as getter and
   setter pairs side by side, so one inserted among them would shift all later pairs; new entries
   go at the end. */
typedef struct HVPluginsSuite {
    HVError (*NewList)(HVPluginList** list);
    HVError (*FreeList)(HVPluginList* list);
    HVError (*Add)(HVPluginList* list, const char* fileSpec, const void* listData, intptr_t listSize,
                   const char* adapterName, intptr_t adapterInfo, HVPlugin** plugin);
    HVError (*NewIterator)(HVPluginList* list, HVPluginListIterator** iterator);
    HVError (*Next)(HVPluginListIterator* iterator, HVPlugin** plugin);
    HVError (*FreeIterator)(HVPluginListIterator* iterator);
    HVError (*GetNeededSuiteFlag)(HVPluginList* list, int32_t* wasSet);
    HVError (*GetHandler)(HVPlugin* plugin, HVEntryProc* handler);
    HVError (*GetFileSpec)(HVPlugin* plugin, char* path /* HV_PATH_SIZE */);
    HVError (*GetPropertyList)(HVPlugin* plugin, HVPropertyList** list);
    HVError (*GetGlobals)(HVPlugin* plugin, intptr_t* globals);
    HVError (*SetGlobals)(HVPlugin* plugin, intptr_t globals);
    HVError (*GetStarted)(HVPlugin* plugin, int32_t* started);
    HVError (*SetStarted)(HVPlugin* plugin, int32_t started);
    HVError (*GetSkipShutdown)(HVPlugin* plugin, int32_t* skip);
    HVError (*SetSkipShutdown)(HVPlugin* plugin, int32_t skip);
    HVError (*GetBroken)(HVPlugin* plugin, int32_t* broken);
    HVError (*SetBroken)(HVPlugin* plugin, int32_t broken);
    HVError (*GetAdapter)(HVPlugin* plugin, HVAdapter** adapter);
    HVError (*GetAdapterInfo)(HVPlugin* plugin, intptr_t* info);
    HVError (*SetAdapterInfo)(HVPlugin* plugin, intptr_t info);
    /* Slot 21, held by an offset check of its own at the end of the header. A property is
       identified by vendor, key and id together. */
    HVError (*FindProperty)(HVPlugin* plugin, uint32_t vendor, uint32_t key, uint32_t id,
                            const HVRawProperty** property);
    HVError (*GetName)(HVPlugin* plugin, HVAtom* name);
    HVError (*SetName)(HVPlugin* plugin, const char* name);
    HVError (*FindNamed)(const char* name, HVPlugin** plugin);
    HVError (*TakeFileLists)(HVPlugin* plugin, HVFile* file);
    HVError (*GetAdapterData)(HVPlugin* plugin, intptr_t* data);
    HVError (*SetAdapterData)(HVPlugin* plugin, intptr_t data);
} HVPluginsSuite;

#define HV_PROPERTIES_SUITE "HV Properties Suite"
#define HV_PROPERTIES_SUITE_VERSION 3
typedef struct HVPropertiesSuite {
    HVError (*NewList)(HVPropertyList** list);
    HVError (*FreeList)(HVPropertyList* list);
    HVError (*AddFromData)(HVPropertyList* list, const void* data, intptr_t size, intptr_t wordA, intptr_t wordB);
    HVError (*Add)(HVPropertyList* list, uint32_t vendor, uint32_t key, uint32_t id, const HVRawProperty* raw,
                   intptr_t wordA, intptr_t wordB, HVProperty** property);
    HVError (*Find)(HVPropertyList* list, uint32_t vendor, uint32_t key, uint32_t id, HVProperty** property);
    HVError (*NewIterator)(HVPropertyList* list, HVPropertyListIterator** iterator);
    HVError (*Next)(HVPropertyListIterator* iterator, HVProperty** property);
    HVError (*FreeIterator)(HVPropertyListIterator* iterator);
    HVError (*GetRaw)(HVProperty* property, const HVRawProperty** raw);
    HVError (*GetWordA)(HVProperty* property, intptr_t* word);
    HVError (*GetWordB)(HVProperty* property, intptr_t* word);
    /* Mind the sense: nonzero says the property is not owned. */
    HVError (*IsNotOwned)(HVProperty* property, int32_t* notOwned);
    HVError (*HasChained)(HVPropertyList* list, int32_t* chained);
    HVError (*GetChained)(HVPropertyList* list, HVPropertyList** chained);
    /* Has exactly the signature of Find in slot 4, so exchanging the two would compile and pass
       the size check while calling the wrong procedure. */
    HVError (*FindInList)(HVPropertyList* list, uint32_t vendor, uint32_t key, uint32_t id, HVProperty** property);
} HVPropertiesSuite;

#define HV_RUNTIME_SUITE "HV Runtime Suite"
#define HV_RUNTIME_SUITE_VERSION 5
typedef struct HVRuntimeSuite {
    HVError (*GetStringPool)(HVStringPool** pool);
    HVError (*GetSuiteList)(HVSuiteList** list);
    HVError (*GetFileList)(HVFileList** list);
    HVError (*GetPluginList)(HVPluginList** list);
    HVError (*GetAdapterList)(HVAdapterList** list);
    HVError (*GetHostProcs)(HVHostProcs** procs);
    HVError (*GetFirstFolder)(char* path /* HV_PATH_SIZE */);
    HVError (*GetExecutablePath)(char* path /* HV_PATH_SIZE */);
} HVRuntimeSuite;

#define HV_STRINGS_SUITE "HV Strings Suite"
#define HV_STRINGS_SUITE_VERSION 2
typedef struct HVStringsSuite {
    HVError (*NewPool)(HVStringPool** pool);
    /* Atoms are the pool's own copies, so they must not be used once their pool is gone. */
    HVError (*DisposePool)(HVStringPool* pool);
    HVError (*MakeAtom)(HVStringPool* pool, const char* text, HVAtom* atom);
} HVStringsSuite;

#define HV_SUITES_SUITE "HV Suites Suite"
#define HV_SUITES_SUITE_VERSION 2
/* A suite is identified here by name, API version and internal version, where HVBasicSuite takes
   only the first two. Release with the same three values as were passed to Acquire. */
typedef struct HVSuitesSuite {
    HVError (*NewList)(HVStringPool* pool, HVPluginList* plugins, HVSuiteList** list);
    HVError (*FreeList)(HVSuiteList* list);
    HVError (*Add)(HVSuiteList* list, HVPlugin* provider, const char* name, int32_t apiVersion, int32_t internalVersion,
                   const void* table, HVSuite** suite);
    HVError (*Acquire)(HVSuiteList* list, const char* name, int32_t apiVersion, int32_t internalVersion,
                       const void** table);
    HVError (*Release)(HVSuiteList* list, const char* name, int32_t apiVersion, int32_t internalVersion);
    HVError (*Find)(HVSuiteList* list, const char* name, int32_t apiVersion, int32_t internalVersion, HVSuite** suite);
    HVError (*NewIterator)(HVSuiteList* list, HVSuiteListIterator** iterator);
    HVError (*Next)(HVSuiteListIterator* iterator, HVSuite** suite);
    HVError (*FreeIterator)(HVSuiteListIterator* iterator);
    HVError (*GetProvider)(HVSuite* suite, HVPlugin** provider);
    HVError (*GetName)(HVSuite* suite, HVAtom* name);
    HVError (*GetAPIVersion)(HVSuite* suite, int32_t* version);
    HVError (*GetInternalVersion)(HVSuite* suite, int32_t* version);
    HVError (*GetTable)(HVSuite* suite, const void** table);
    HVError (*GetAcquireCount)(HVSuite* suite, int32_t* count);
} HVSuitesSuite;

/* ---- The host's suites ---- */

/* A procedure of a placeholder suite: answers 0 whatever it is given. */
typedef intptr_t (*HVPlaceholderProc)(void);

#define HV_ACTION_SPEC_SUITE "Action Spec"
/* The entries have one common type that takes no arguments, whatever a plug-in passes. The array's
   length is the contract: a plug-in that calls procs[22] needs all 23 entries to be there. */
typedef struct HVActionSpecSuite {
    HVPlaceholderProc procs[23]; /* 21 answers false as a byte */
} HVActionSpecSuite;

#define HV_COLOR_PICKER_SUITE "WZ Color Picker Suite"
typedef struct HVColorPickerSuite {
    HVPlaceholderProc procs[4];
} HVColorPickerSuite;

#define HV_FILTER_SUITE "KX Filter Suite"
typedef struct HVFilterSuite {
    /* The empty slot still takes up its 8 bytes so that those after it keep their places; it must
       not be called. */
    HVPlaceholderProc procs[10]; /* 6 is empty (null) */
} HVFilterSuite;

#define HV_PROGRESS_SUITE "WZ Progress Suite"
typedef struct HVProgressSuite {
    HVPlaceholderProc procs[5];
} HVProgressSuite;

#define HV_PROPERTY_SUITE "WZ Property Suite"
typedef struct HVPropertySuite {
    HVPlaceholderProc procs[13];
} HVPropertySuite;

#define HV_IMAGE_EXTRAS_SUITE "WZ Image Extras"
typedef struct HVImageExtrasSuite {
    HVPlaceholderProc procs[12]; /* 10 is empty (null) */
} HVImageExtrasSuite;

#define HV_ABORT_SUITE "WZ Abort Suite"
#define HV_ABORT_SUITE_VERSION 2
typedef struct HVAbortSuite {
    int32_t (*AbortRequested)(void);
    int32_t (*IsMainThread)(void);
} HVAbortSuite;

/* A neutral type for storing procedure pointers. C allows the round trip, but the pointer has to
   be cast back to the procedure's real type before it is called. */
typedef void (*HVProc)(void);

/* One record of the pixel routine registry. */
typedef struct HVProcSetEntry {
    uint32_t code;
    int16_t version;
    /* Bounds the index into table, whose type carries no length. */
    uint16_t slotCount;
    HVProc* table;
} HVProcSetEntry;

#define HV_BOTTLENECK_SUITE "WZ Bottleneck Suite"
#define HV_BOTTLENECK_SUITE_VERSION 1
typedef struct HVBottleneckSuite {
    int32_t (*Count)(void);
    const HVProcSetEntry* (*EntryAt)(int32_t index);
    const HVProcSetEntry* (*Find)(uint32_t code);
    HVProc* (*FindTable)(uint32_t code, int32_t version);
} HVBottleneckSuite;

#define HV_PURGE_CONTROL_SUITE "WZ Purge Control"
#define HV_PURGE_CONTROL_SUITE_VERSION 1
typedef struct HVPurgeControlSuite {
    int32_t (*Request)(int32_t amount);
    int32_t (*Pass)(int32_t value);
} HVPurgeControlSuite;

#define HV_PALETTE_SUITE "Tessarium Palette Suite"
#define HV_PALETTE_SUITE_VERSION 1
typedef struct HVPaletteSuite {
    int32_t (*Answer)(void);
} HVPaletteSuite;

/* Message information: values filed under four-character keys beside a message record.
 * Values are pointer-sized so that an address fits. */
#define HV_MESSAGE_INFO_SUITE "WZ Message Info"
#define HV_MESSAGE_INFO_SUITE_VERSION 1
#define HV_ERR_NO_INFO HV_CODE('M', 'd', 'F', '!')
#define HV_ERR_STOP HV_CODE('S', 'T', 'O', 'P')
/* The message is passed as an untyped const address, so different message records can carry extra
   values without a change to their layout. A value that is an address is cast to intptr_t by one
   side and back by the other. */
typedef struct HVMessageInfoSuite {
    HVError (*SetInfo)(const void* message, uint32_t key, intptr_t value);
    int32_t (*HasInfo)(const void* message, uint32_t key);
    HVError (*GetInfo)(const void* message, uint32_t key, intptr_t* value);
    HVError (*RemoveInfo)(const void* message, uint32_t key);
    HVError (*RemoveAllInfo)(const void* message);
} HVMessageInfoSuite;

typedef struct HVZString* HVZStringRef;

#define HV_ZSTRING_SUITE "GZ ZString Suite"
#define HV_ZSTRING_SUITE_VERSION 1
typedef struct HVZStringSuite {
    /* The length is in bytes although the text is in 16-bit units: three units are passed as 6. */
    HVError (*MakeFromUnicode)(const uint16_t* text, intptr_t byteLength, HVZStringRef* out);
    HVError (*MakeFromCString)(const char* text, intptr_t byteLength, HVZStringRef* out);
    /* A counted string starts with a length byte, so it holds at most 255 bytes and needs no
       separate length argument. */
    HVError (*MakeFromCountedString)(const uint8_t* counted, intptr_t ignored, HVZStringRef* out);
    HVError (*MakeFromInteger)(int32_t value, HVZStringRef* out);
    HVError (*MakeFromFixed)(int32_t value, int16_t places, intptr_t ignored1, intptr_t ignored2, HVZStringRef* out);
    HVError (*MakeFromFloat)(double value, HVZStringRef* out);
    /* The only Make procedure that returns the string itself, leaving no room for an error code. */
    HVZStringRef (*MakeEmpty)(void);
    HVError (*Copy)(HVZStringRef source, HVZStringRef* out);
    /* There is no out argument: the string behind the reference is itself altered, and other
       holders of the same reference see that. Copy it first where they must not. */
    HVError (*ReplaceParam)(HVZStringRef string, int32_t index, HVZStringRef value);
    HVError (*TrimEllipsis)(HVZStringRef string);
    HVError (*TrimSpaces)(HVZStringRef string);
    HVError (*RemoveAccelerators)(HVZStringRef string);
    HVError (*AddRef)(HVZStringRef string);
    HVError (*Release)(HVZStringRef string);
    int32_t (*IsAllSpaces)(HVZStringRef string);
    int32_t (*IsEmpty)(HVZStringRef string);
    int32_t (*HasParam)(HVZStringRef string, int32_t index);
    int32_t (*LengthAsUnicode)(HVZStringRef string);
    /* Ask the matching Length procedure first, then pass the buffer with its limit; each of the
       three text forms has such a pair. */
    HVError (*AsUnicode)(HVZStringRef string, uint16_t* buffer, int32_t largest);
    int32_t (*LengthAsCString)(HVZStringRef string);
    HVError (*AsCString)(HVZStringRef string, char* buffer, int32_t size);
    int32_t (*LengthAsCountedString)(HVZStringRef string);
    HVError (*AsCountedString)(HVZStringRef string, uint8_t* buffer, int32_t largest);
} HVZStringSuite;

#define HV_ZSTRING_DICTIONARY_SUITE "GZ ZString Dictionary Suite"
#define HV_ZSTRING_DICTIONARY_SUITE_VERSION 1
typedef struct HVZStringDictionarySuite {
    HVError (*AddDictionary)(void* ignored);
    HVError (*RemoveDictionary)(void* ignored);
    HVError (*GetString)(void* dictionary, const char* key, HVZStringRef* out);
} HVZStringDictionarySuite;

#define HV_PARSER_SUPPORT_SUITE "Kovra Parser Support Suite"
#define HV_PARSER_SUPPORT_SUITE_VERSION 5
typedef struct HVParserSupportSuite {
    void* (*GetBindingHost)(void);
    void* (*NewTempFileStream)(void);
    void (*ReleaseObject)(void* object);
    /* Here the number in an Empty name counts slots from 1, so this is slot 4 at index 3, unlike
       the reserved names of HVHostProcs, which count from 0. */
    intptr_t (*Empty4)(void);
    intptr_t (*NewDisplayListPort)(void* object);
    void (*DisposeDisplayListPort)(intptr_t port);
    intptr_t (*Empty7)(void);
    void (*Empty8)(void);
    intptr_t (*Empty9)(void);
    void (*Empty10)(void);
    /* The edges come in the order left, bottom, right, top; the Image suite's rectangles use left,
       top, right, bottom. The ignored arguments must still be passed to keep displayList in its
       place. */
    HVError (*RenderDisplayList)(void* sink, intptr_t ignored1, intptr_t ignored2, int32_t width, int32_t height,
                                 intptr_t ignored3, float left, float bottom, float right, float top, intptr_t ignored4,
                                 intptr_t ignored5, void* displayList);
    HVError (*FitRenderSize)(intptr_t ignored, int32_t* width, int32_t* height);
    intptr_t (*Empty13)(void);
} HVParserSupportSuite;

/* The raw converter's preview pixels: interleaved 16-bit X, Y, Z samples. */
typedef struct HVDusklensPixelMap {
    int32_t reserved[4];
    /* Pixel (row, column) starts at data + row * rowBytes + column * columnStep: with 600 and 6,
       row 2, column 3 is at 1218. X, Y and Z follow at 0, 2 and 4 bytes from there. */
    int32_t rowBytes;   /* 0x10 */
    int32_t columnStep; /* 0x14, bytes from one pixel to the next */
    const void* data;   /* 0x18 */
} HVDusklensPixelMap;
#ifdef __cplusplus
/* Written with plain static_assert inside a C++ guard because HV_STATIC_ASSERT is not defined
   until the end of the header. */
static_assert(offsetof(HVDusklensPixelMap, rowBytes) == 0x10 && offsetof(HVDusklensPixelMap, columnStep) == 0x14 &&
                  offsetof(HVDusklensPixelMap, data) == 0x18,
              "the plug-in's pixel map keeps its offsets");
#endif

#define HV_DUSKLENS_SUPPORT_SUITE "Kovra Dusklens Support Suite"
#define HV_DUSKLENS_SUPPORT_SUITE_VERSION 1
typedef struct HVDusklensSuite {
    HVError (*DisplayPixels)(const void* pixelMap, const int32_t* rect, int32_t row, int32_t column, void* dc);
    void (*Unused)(void); /* null */
} HVDusklensSuite;

/* The host supplies no dialog procedures: every entry is null. */
#define HV_SWIFTPANE_SUITE "OS Direct Swiftpane Suite"
/* The 16 entries keep the table at its full size, so a plug-in can read each slot; it has to test
   a slot for null before calling it. */
typedef struct HVSwiftpaneSuite {
    void (*procs[16])(void);
} HVSwiftpaneSuite;

#define HV_VANTOR_HOST_SUITE "Vantor Host Suite"
#define HV_VANTOR_HOST_SUITE_VERSION 1
typedef struct HVVantorHostSuite {
    int32_t (*Zero)(void);
    void* (*ParentWindow)(void);
} HVVantorHostSuite;

#define HV_TSADAPTER_HOST_SUITE "TSAdapter Host Suite"
#define HV_TSADAPTER_HOST_SUITE_VERSION 1
/* Mixes procedures and data: hostName and exportVersion are read, not called. All six entries are
   pointer-sized, so they sit at multiples of 8, hostName at 24 and exportVersion at 32. */
typedef struct HVTSAdapterHostSuite {
    uint32_t (*HostSignature)(void); /* 'Vntr' */
    void* (*ParentWindow)(void);
    int32_t (*HostVersion)(void); /* 0x30000 */
    const char* hostName;         /* "Kovra Vantor" */
    intptr_t exportVersion;       /* 1 */
    HVError (*StartupCallback)(HVPlugin* plugin);
} HVTSAdapterHostSuite;

/* ---- Plug-in file formats ---- */

#define HV_FORMAT_CALLER "KX File Format"
/* These are plain literals, whereas an entry point receives atoms. Compare by text, or make atoms
   from the literals in the same pool first. */
#define HV_FORMAT_GO "KX Go"
#define HV_FORMAT_CHECK "TS Check"

#define HV_FORMAT_READ 0x00000001
/* Each format bit is distinct, so they combine with OR: read with read-XMP is 0x00010001. The list
   is not in numeric order, so look through all of it before choosing a new bit. */
#define HV_FORMAT_READ_XMP 0x00010000
#define HV_FORMAT_WRITE_XMP 0x00020000
#define HV_FORMAT_WRITE_XMP_OPTION 0x00800000
#define HV_FORMAT_BEGIN_SESSION 0x00040000
#define HV_FORMAT_END_SESSION 0x00080000
#define HV_FORMAT_QUERY 0x00400000
#define HV_FORMAT_PRELOAD 0x00100000

/* The record of every format message; zeroed by the host before each message. */
typedef struct HVFormatMessage {
    /* As the host zeroes the record before each message, nothing a plug-in leaves in it lasts
       until the next one. The path starts at 40 and is 4096 bytes long, which puts option at 4136. */
    HVMessageHeader header;
    void* format;                /* the host's format object */
    char fileSpec[HV_PATH_SIZE]; /* the file's full path; empty for session messages */
    uint32_t option;
    int32_t reserved;
} HVFormatMessage;

/* The read request ('fnrb'): what the host wants, and two words the plug-in answers. */
typedef struct HVFormatReadRequest {
    /* The single bytes are grouped in fours, with reserved bytes filling up, so that the 32-bit
       fields fall on multiples of 4: maxWidth at 4, maxHeight at 8, value at 16. */
    uint8_t one;
    uint8_t read;
    uint8_t quick;
    uint8_t reserved1;
    int32_t maxWidth;
    int32_t maxHeight;
    uint8_t full;
    uint8_t alwaysOne;
    uint8_t reserved2[2];
    int32_t value;     /* out */
    int16_t imageMode; /* out, -1 when not reported */
    uint8_t reserved3[2];
} HVFormatReadRequest;

/* Message information keys of format messages. */
#define HV_INFO_ERROR_TEXT HV_CODE('e', 'r', 'r', ' ')
#define HV_INFO_PROGRESS HV_CODE('p', 'r', 'o', 'g')
#define HV_INFO_IMAGE HV_CODE('i', 'm', 'a', 'g')
#define HV_INFO_READ_REQUEST HV_CODE('f', 'n', 'r', 'b')
#define HV_INFO_XMP HV_CODE('b', 'x', 'm', 'p')
#define HV_INFO_WIDE_PATH HV_CODE('W', 'p', 's', 'f')
#define HV_INFO_PRELOAD HV_CODE('b', 'u', 'l', 'k')
#define HV_INFO_WORKER_THREAD HV_CODE('d', 'r', 't', 'h')
/* Pixel messages: address of an HVStopTest, the request's time limit and its client's
   hang-up; a plug-in asks it between bands and stops with -128 once it answers non-zero. */
#define HV_INFO_STOP_TEST HV_CODE('s', 't', 'p', '?')
typedef struct HVStopTest {
    /* C has no closures, so the state travels beside the procedure: call stopped with the context
       from the same record. */
    int (*stopped)(void* context);
    void* context;
} HVStopTest;
/* Messages that may run long also carry an HVYield. A plug-in that reaches a point where
   it holds nothing another format's message could need (between two steps of its work) may
   call it there: the host lets messages for other plug-ins run and returns when this one may
   go on. A plug-in that holds a lock of its own across its messages lets go of it first. */
#define HV_INFO_YIELD HV_CODE('y', 'l', 'd', '?')
typedef struct HVYield {
    /* Other plug-ins' messages may run during the call, so shared state read before it has to be
       read again afterwards. */
    void (*yield)(void* context);
    void* context;
} HVYield;

/* Registration records of the File Format suite. Names are length-prefixed. */
typedef struct HVFormatRegistration {
    uint32_t type;
    int32_t reserved;
    /* Length byte first, then the characters: Raw is stored as 3, R, a, w. extensions, by
       contrast, is an ordinary C string. */
    const uint8_t* name;
    intptr_t ignored;
    const char* extensions; /* separated by commas or spaces */
} HVFormatRegistration;

typedef struct HVFormatRegistration2 {
    int32_t typeCount;
    int32_t reserved;
    const uint32_t* types;
    const uint8_t* name;
    intptr_t ignored;
    const char* extensions;
} HVFormatRegistration2;

typedef struct HVFormatParameter {
    const char* name;
    /* Name and bytes both come with a length, so neither should be taken to end in a zero. */
    intptr_t nameLength;
    const uint8_t* bytes;
    intptr_t byteLength;
} HVFormatParameter;

/* Room for a format's first extension with its terminator. */
#define HV_EXTENSION_SIZE 16
#define HV_WILDCARD_TYPE HV_CODE('*', '*', '*', '*')

#define HV_FILE_FORMAT_SUITE "KX File Format Suite"
#define HV_FILE_FORMAT_SUITE_VERSION 6
typedef struct HVFileFormatSuite {
    /* Registers one format and answers with the host's object for it, the handle that other
       procedures here take as format. Register2 differs only in its record, which can list several
       types. */
    HVError (*Register)(HVPlugin* plugin, intptr_t ignored, const HVFormatRegistration* record, uint32_t flags,
                        void** format);
    HVError (*GetHostReference)(intptr_t ignored, void** reference);
    HVError (*GetFlags)(void* format, uint32_t* flags);
    HVError (*SetFlags)(void* format, uint32_t flags);
    HVError (*GetPlugin)(void* format, HVPlugin** plugin);
    HVError (*CountFormats)(int32_t* count);
    HVError (*FormatAt)(int32_t index, void** format);
    HVError (*GetExtension)(void* format, char* text /* HV_EXTENSION_SIZE */);
    HVError (*Register2)(HVPlugin* plugin, intptr_t ignored, const HVFormatRegistration2* record, uint32_t flags,
                         void** format);
    HVError (*GetKindName)(void* format, uint8_t* name /* 256: length byte and up to 255 bytes */);
    HVError (*GetFileTypes)(void* format, int32_t* count, uint32_t* types);
    HVError (*AddTypeCreators)(void* format, int32_t count, const uint32_t* pairs, const char* extensions);
    HVError (*GetTypeCreators)(void* format, int32_t* count, uint32_t* pairs);
    HVError (*SetHostString)(void* hostString, const char* text, intptr_t length);
    HVError (*SetParameters)(const HVFormatParameter* entries, int32_t count);
} HVFileFormatSuite;

/* The Image suite: 82 slots; the ones with a body have these types. */
#define HV_IMAGE_SUITE "Image Suite"
#define HV_IMAGE_SUITE_VERSION 0x101
#define HV_IMAGE_SUITE_SLOTS 82
/* The slots are stored under one neutral type. A slot whose type is listed below must be cast to
   it before the call; the number after each type is its slot. */
typedef struct HVImageSuite {
    void (*procs[HV_IMAGE_SUITE_SLOTS])(void);
} HVImageSuite;
typedef int32_t (*HVImageModeQueryProc)(void* image, uint32_t mode);                       /* 1, 2 */
typedef HVError (*HVImageNewProc)(intptr_t ignored1, intptr_t ignored2, void** image);     /* 3 */
typedef HVError (*HVImageDisposeProc)(void* image);                                        /* 8 */
typedef int32_t (*HVImageSizeProc)(void* image);                                           /* 11, 12, 26, 27 */
typedef HVError (*HVImageResolutionProc)(void* image, float* horizontal, float* vertical); /* 14 */
/* out is the sixteenth argument. The ignored ones between must be passed all the same, or width,
   height and out would arrive in the wrong places. */
typedef HVError (*HVImageConfigureProc)(void* image, uint32_t mode, intptr_t i1, intptr_t i2, intptr_t i3, intptr_t i4,
                                        int32_t width, int32_t height, intptr_t i5, intptr_t i6, intptr_t i7,
                                        intptr_t i8, intptr_t i9, intptr_t i10, intptr_t i11, void** out); /* 20 */
typedef HVError (*HVImagePutRectProc)(void* image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                      intptr_t plane, const void* samples, intptr_t rowStep,
                                      intptr_t columnStep); /* 51, 69, 79 */
/* Like HVImagePutRectProc without plane. Casting slot 53 to the wrong one of the two would shift
   samples and both steps by one argument. */
typedef HVError (*HVImagePutTileProc)(void* image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                      const void* samples, intptr_t rowStep, intptr_t columnStep);     /* 53 */
typedef int32_t (*HVImageMetadataKindProc)(uint32_t kind);                                             /* 71 */
typedef HVError (*HVImageMetadataProc)(void* image, uint32_t kind, const void* data, intptr_t length); /* 77 */
typedef HVError (*HVImageProfileProc)(void* image, const void* data, intptr_t length);                 /* 78 */
typedef HVError (*HVImageEncodingProc)(void* image, int16_t value);                                    /* 81 */

#ifdef __cplusplus
}
#endif

/* ---- Layout checks: these records cross the plug-in boundary. ---- */
#ifdef __cplusplus
#define HV_STATIC_ASSERT static_assert
#else
/* Plain C knows static_assert only through assert.h or from C23 on; _Static_assert is built in
   since C11. */
#define HV_STATIC_ASSERT _Static_assert
#endif
/* The byte offsets below assume 8-byte pointers, so this check comes first and explains a failure
   of the others. */
HV_STATIC_ASSERT(sizeof(void*) == 8, "the plug-in interface is laid out for 64-bit processes");
HV_STATIC_ASSERT(sizeof(HVRawProperty) == 16, "property head");
/* 4 + 4 + 3 * 8 = 32. The message records start their own fields at this offset. */
HV_STATIC_ASSERT(sizeof(HVMessageHeader) == 32, "message header");
HV_STATIC_ASSERT(offsetof(HVMessageHeader, plugin) == 8, "message header");
HV_STATIC_ASSERT(offsetof(HVMessageHeader, globals) == 16, "message header");
HV_STATIC_ASSERT(offsetof(HVMessageHeader, basicSuite) == 24, "message header");
HV_STATIC_ASSERT(sizeof(HVAccessMessage) == 40, "access message");
HV_STATIC_ASSERT(offsetof(HVPropertiesMessage, property) == 48, "properties message");
HV_STATIC_ASSERT(sizeof(HVPropertiesMessage) == 72, "properties message");
HV_STATIC_ASSERT(offsetof(HVAdapterMessage, adapter) == 32, "adapter message");
HV_STATIC_ASSERT(offsetof(HVAdapterMessage, result) == 48, "adapter message");
HV_STATIC_ASSERT(offsetof(HVAdapterMessage, property) == 64, "adapter message");
HV_STATIC_ASSERT(offsetof(HVAdapterMessage, count) == 80, "adapter message");
HV_STATIC_ASSERT(offsetof(HVAdapterMessage, suiteList) == 88, "adapter message");
HV_STATIC_ASSERT(offsetof(HVAdapterMessage, found) == 120, "adapter message");
HV_STATIC_ASSERT(offsetof(HVAdapterMessage, message) == 144, "adapter message");
HV_STATIC_ASSERT(sizeof(HVAdapterMessage) == 152, "adapter message");
/* An entry added to a table changes its size and trips such a check, so the count has to be raised
   along with it. Two entries exchanged leave the size alone and go unnoticed here unless an offset
   check covers one of them. */
HV_STATIC_ASSERT(sizeof(HVHostProcs) == 21 * sizeof(void*), "host procedures: 21 entries");
HV_STATIC_ASSERT(offsetof(HVHostProcs, stringPool) == 15 * sizeof(void*), "host procedures");
HV_STATIC_ASSERT(offsetof(HVHostProcs, findAccess) == 20 * sizeof(void*), "host procedures");
HV_STATIC_ASSERT(sizeof(HVAccessSuite) == 12 * sizeof(void*), "access suite");
HV_STATIC_ASSERT(sizeof(HVAdaptersSuite) == 10 * sizeof(void*), "adapters suite");
HV_STATIC_ASSERT(sizeof(HVBasicSuite) == 7 * sizeof(void*), "basic suite");
HV_STATIC_ASSERT(sizeof(HVBlocksSuite) == 3 * sizeof(void*), "blocks suite");
HV_STATIC_ASSERT(sizeof(HVBlockDebugSuite) == 5 * sizeof(void*), "block debug suite");
HV_STATIC_ASSERT(sizeof(HVCachesSuite) == 1 * sizeof(void*), "caches suite");
HV_STATIC_ASSERT(sizeof(HVFilesSuite) == 12 * sizeof(void*), "files suite");
HV_STATIC_ASSERT(sizeof(HVInterfaceSuite) == 4 * sizeof(void*), "interface suite");
HV_STATIC_ASSERT(sizeof(HVPluginsSuite) == 28 * sizeof(void*), "plug-ins suite");
/* Twenty-one entries stand before this one; the check catches an insertion ahead of it that is
   balanced by a removal later on. */
HV_STATIC_ASSERT(offsetof(HVPluginsSuite, FindProperty) == 21 * sizeof(void*), "plug-ins suite");
HV_STATIC_ASSERT(sizeof(HVPropertiesSuite) == 15 * sizeof(void*), "properties suite");
HV_STATIC_ASSERT(sizeof(HVRuntimeSuite) == 8 * sizeof(void*), "runtime suite");
HV_STATIC_ASSERT(sizeof(HVStringsSuite) == 3 * sizeof(void*), "strings suite");
HV_STATIC_ASSERT(sizeof(HVSuitesSuite) == 15 * sizeof(void*), "suites suite");
HV_STATIC_ASSERT(offsetof(HVSuitesSuite, GetAcquireCount) == 14 * sizeof(void*), "suites suite");

HV_STATIC_ASSERT(sizeof(HVProcSetEntry) == 16, "routine registry record");
HV_STATIC_ASSERT(sizeof(HVMessageInfoSuite) == 5 * sizeof(void*), "message info suite");
HV_STATIC_ASSERT(sizeof(HVZStringSuite) == 23 * sizeof(void*), "ZString suite");
HV_STATIC_ASSERT(sizeof(HVParserSupportSuite) == 13 * sizeof(void*), "parser support suite");
HV_STATIC_ASSERT(offsetof(HVParserSupportSuite, FitRenderSize) == 11 * sizeof(void*), "parser support suite");
HV_STATIC_ASSERT(sizeof(HVTSAdapterHostSuite) == 6 * sizeof(void*), "host suite");

HV_STATIC_ASSERT(offsetof(HVFormatMessage, format) == 32, "format message");
/* 4136: the fixed path array is counted in full even when the path is short or empty. */
HV_STATIC_ASSERT(offsetof(HVFormatMessage, option) == 40 + HV_PATH_SIZE, "format message");
HV_STATIC_ASSERT(sizeof(HVFormatReadRequest) == 24, "read request");
HV_STATIC_ASSERT(offsetof(HVFormatReadRequest, value) == 0x10, "read request");
HV_STATIC_ASSERT(offsetof(HVFormatReadRequest, imageMode) == 0x14, "read request");
HV_STATIC_ASSERT(sizeof(HVFileFormatSuite) == 15 * sizeof(void*), "file format suite");
/* Compares with the number 82, not the macro, so that a change of HV_IMAGE_SUITE_SLOTS is noticed
   here. */
HV_STATIC_ASSERT(sizeof(HVImageSuite) == 82 * sizeof(void*), "image suite");
HV_STATIC_ASSERT(sizeof(HVFormatParameter) == 32, "format parameter");

#endif
