// XMP toolkit: packets parsed, edited, walked and serialised.
//
// API overview
// ------------
// Everything lives in namespace kvxmp; text is UTF-8 in std::string. Errors are thrown as
// kvxmp::XMP_Error, which carries a numeric id (GetID) and a message (GetErrMsg):
//   201 kXMPErr_BadXML   the buffer is not well-formed XML, or carries a DOCTYPE/entity
//                        declaration, or is nested too deep or is too large
//   202 kXMPErr_BadRDF   well-formed XML that is not XMP's RDF
//   109 kXMPErr_NoFileHandler  TXMPFiles' opening constructor could not open the file
//    12 kXMPErr_UserAbort      a file operation's abort procedure asked to stop
//     4/5 kXMPErr_BadParam/BadValue   bad arguments, text that is no number, bad Base64
//   102 kXMPErr_BadXPath  a path that cannot be followed; 101 kXMPErr_BadSchema unknown URI
//
// Start and stop: TXMPMeta::Initialize() answers true (the registry is ready);
// TXMPMeta::Terminate() is its counterpart. Both may be called any number of times.
// TXMPMeta::SetClientCallbacks(wrapper, proc) registers the client's callback wrapper,
// through which abort procedures are called; SetClientCallbacks(nullptr, nullptr) ends it.
//
// TXMPMeta is a shared handle (copies share one tree; Clone() copies deeply):
//   TXMPMeta m(buf, len);                           parse a whole packet (201 when malformed)
//   m.ParseFromBuffer(p, n, kXMP_ParseMoreBuffers);  ...piece by piece, then
//   m.ParseFromBuffer(nullptr, 0, 0);                the last call ends the parse
//   m.GetProperty(kXMP_NS_DC, "format", &v, &opt)    -> bool present
//   m.GetProperty_Int(kXMP_NS_TIFF, "Orientation", &i, nullptr)  (not a number: error 5)
//   m.SetProperty / SetProperty_Int / DeleteProperty / DoesPropertyExist
//   m.GetStructField(kXMP_NS_XMP, "Thumbnails[1]", kXMP_NS_XMP_Image, "format", &v, &opt)
//   m.SetStructField / DeleteStructField, GetArrayItem / AppendArrayItem / CountArrayItems,
//   GetLocalizedText / SetLocalizedText
//   m.SerializeToBuffer(&out, options, padding, newline, indent)
//       options 0: packet wrapper, pretty form, padding 0 means 2048 bytes of padding;
//       kXMP_OmitPacketWrapper 0x10, kXMP_ReadOnlyPacket 0x20, kXMP_UseCompactFormat 0x40
//       (simple properties as attributes), kXMP_ExactPacketLength 0x200 (padding is then
//       the total length wanted), kXMP_OmitAllFormatting 0x800. Empty newline and indent
//       strings give a packet on one line.
//   TXMPMeta::GetNamespaceURI("dc", &uri), GetNamespacePrefix(uri, &prefix),
//   RegisterNamespace(uri, "suggested", &registeredPrefix): the process-wide registry.
//   Namespaces a parsed packet declares belong to that object only:
//   m.LookupNamespaceURI("prefix", &uri), m.LookupNamespacePrefix(uri, &prefix).
//
// Long work can be cancelled: { XMP_CancelScope scope([&] { return clientGone(); }); ... }
// makes parsing, serialisation and iteration on the thread stop with error 12.
//
// Paths: a property name may be a path. The first step names a property of the schema
// passed beside it (its prefix may be left out); then "/prefix:Field" (struct field),
// "[n]" (array item from 1), "[last()]", "[prefix:Field="value"]" (the first struct item
// whose field has that value), "[?xml:lang="x-default"]" (qualifier selector) and
// "/?prefix:Qual" (qualifier). TXMPUtils::Compose* build the array, field and selector forms.
//
// TXMPIterator it(m, "", "", kXMPIter_JustLeafNodes);  while (it.Next(&ns, &path, &value,
//   &opt)) ...  gives paths "prefix:Name", "prefix:Arr[1]", "prefix:Arr[1]/prefix:Field",
//   "prefix:Name/?xml:lang"; kXMPIter_OmitQualifiers 0x1000 leaves qualifiers out;
//   kXMPIter_JustLeafName 0x400 gives only the last step.
//
// TXMPUtils: ComposeArrayItemPath, ComposeStructFieldPath, ComposeFieldSelector;
//   ConvertToInt (error 5 for text that is no 32-bit integer), ConvertToInt64,
//   ConvertFromInt, ConvertFromFloat;
//   EncodeToBase64, DecodeFromBase64 (whitespace skipped; other bad characters: error 4).
//
// Files: see platform/xmp/XMPFiles.h (TXMPFiles: JPEG, TIFF, PSD, PNG, GIF, PDF, packet scan).
//
// Cost: parsing, lookups and serialisation grow linearly with the packet (hashed names).
// Thread safety: the namespace registry is shared and locked; each TXMPMeta, iterator and
// file object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvxmp {

// Error ids, numbered as the XMP toolkit numbers them; callers test 201, 109 and 12.
enum : int32_t {
    kXMPErr_Unknown = 0,
    kXMPErr_Unavailable = 2,
    kXMPErr_BadObject = 3,
    kXMPErr_BadParam = 4,
    kXMPErr_BadValue = 5,
    kXMPErr_InternalFailure = 9,
    kXMPErr_ExternalFailure = 11,
    kXMPErr_UserAbort = 12,
    kXMPErr_NoMemory = 15,
    kXMPErr_BadSchema = 101,
    kXMPErr_BadXPath = 102,
    kXMPErr_BadOptions = 103,
    kXMPErr_BadIndex = 104,
    kXMPErr_BadSerialize = 107,
    kXMPErr_BadFileFormat = 108,
    kXMPErr_NoFileHandler = 109,
    kXMPErr_TooLargeForJPEG = 110,
    kXMPErr_BadXML = 201,
    kXMPErr_BadRDF = 202,
    kXMPErr_BadXMP = 203,
    kXMPErr_BadUnicode = 205,
    kXMPErr_BadTIFF = 206,
    kXMPErr_BadJPEG = 207,
    kXMPErr_BadPSD = 208,
};

class XMP_Error : public std::exception {
public:
    XMP_Error(int32_t id, std::string message) : id_(id), message_(std::move(message)) {}
    int32_t GetID() const { return id_; }
    const char* GetErrMsg() const { return message_.c_str(); }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int32_t id_;
    std::string message_;
};

// Property option bits (as the toolkit reports them).
enum : uint32_t {
    kXMP_NoOptions = 0,
    kXMP_PropValueIsURI = 0x2,
    kXMP_PropHasQualifiers = 0x10,
    kXMP_PropIsQualifier = 0x20,
    kXMP_PropHasLang = 0x40,
    kXMP_PropHasType = 0x80,
    kXMP_PropValueIsStruct = 0x100,
    kXMP_PropValueIsArray = 0x200,
    kXMP_PropArrayIsOrdered = 0x400,
    kXMP_PropArrayIsAlternate = 0x800,
    kXMP_PropArrayIsAltText = 0x1000,
    kXMP_SchemaNode = 0x80000000u,
    kXMP_PropCompositeMask = 0x1F00,
};

// Parse and serialise options.
enum : uint32_t {
    kXMP_RequireXMPMeta = 0x1,
    kXMP_ParseMoreBuffers = 0x2,
    kXMP_OmitPacketWrapper = 0x10,
    kXMP_ReadOnlyPacket = 0x20,
    kXMP_UseCompactFormat = 0x40,
    kXMP_ExactPacketLength = 0x200,
    kXMP_OmitAllFormatting = 0x800,
};

// Iterator options.
enum : uint32_t {
    kXMPIter_JustChildren = 0x100,
    kXMPIter_JustLeafNodes = 0x200,
    kXMPIter_JustLeafName = 0x400,
    kXMPIter_OmitQualifiers = 0x1000,
};

constexpr int32_t kXMP_ArrayLastItem = -1;

// Standard namespaces, as files carry them.
inline constexpr const char* kXMP_NS_XMP = "http://ns.adobe.com/xap/1.0/";
inline constexpr const char* kXMP_NS_XMP_Rights = "http://ns.adobe.com/xap/1.0/rights/";
inline constexpr const char* kXMP_NS_XMP_MM = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr const char* kXMP_NS_XMP_BJ = "http://ns.adobe.com/xap/1.0/bj/";
inline constexpr const char* kXMP_NS_XMP_PagedFile = "http://ns.adobe.com/xap/1.0/t/pg/";
inline constexpr const char* kXMP_NS_XMP_Graphics = "http://ns.adobe.com/xap/1.0/g/";
inline constexpr const char* kXMP_NS_XMP_Image = "http://ns.adobe.com/xap/1.0/g/img/";
inline constexpr const char* kXMP_NS_XMP_Note = "http://ns.adobe.com/xmp/note/";
inline constexpr const char* kXMP_NS_DM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";
inline constexpr const char* kXMP_NS_DC = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* kXMP_NS_PDF = "http://ns.adobe.com/pdf/1.3/";
inline constexpr const char* kXMP_NS_PDFX = "http://ns.adobe.com/pdfx/1.3/";
inline constexpr const char* kXMP_NS_Photoshop = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr const char* kXMP_NS_TIFF = "http://ns.adobe.com/tiff/1.0/";
inline constexpr const char* kXMP_NS_EXIF = "http://ns.adobe.com/exif/1.0/";
inline constexpr const char* kXMP_NS_EXIF_Aux = "http://ns.adobe.com/exif/1.0/aux/";
inline constexpr const char* kXMP_NS_CameraRaw = "http://ns.adobe.com/camera-raw-settings/1.0/";
inline constexpr const char* kXMP_NS_IPTCCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
inline constexpr const char* kXMP_NS_RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr const char* kXMP_NS_XML = "http://www.w3.org/XML/1998/namespace";
inline constexpr const char* kXMP_NS_Meta = "adobe:ns:meta/";

struct XMPNode;
struct XMPTree;

// Client glue: the toolkit calls client procedures (a file's abort procedure) through the
// wrapper registered here, so that no exception of the client crosses into the toolkit.
using XMP_ClientProc = void (*)(void* a, void* b);
using XMP_ClientCallbackWrapper = void (*)(XMP_ClientProc proc, void* a, void* b);

// Cancellation of long work. While a scope lives on a thread, parsing, serialisation and
// iteration on that thread ask its check every few thousand nodes and, once it answers
// true, stop with kXMPErr_UserAbort. Scopes nest; the innermost one is asked.
class XMP_CancelScope {
public:
    explicit XMP_CancelScope(std::function<bool()> check);
    ~XMP_CancelScope();
    XMP_CancelScope(const XMP_CancelScope&) = delete;
    XMP_CancelScope& operator=(const XMP_CancelScope&) = delete;

    // The innermost scope of this thread asks its check (every call; the toolkit spaces them).
    static bool Cancelled();
    // A number of the outermost scope of this thread (its request's), never given to another
    // scope (0: none): what a request learns may be kept for as long as it lives, and no longer.
    static uint64_t Current();

private:
    std::function<bool()> check_;
    XMP_CancelScope* outer_;
    uint64_t serial_;
    bool cancelled_ = false;
};

class TXMPMeta {
public:
    TXMPMeta();
    TXMPMeta(const char* buffer, size_t length);  // parses the whole buffer
    TXMPMeta(const TXMPMeta&) = default;          // shares the tree
    TXMPMeta& operator=(const TXMPMeta&) = default;
    ~TXMPMeta();

    static bool Initialize();
    static void Terminate();
    // Registers the client's callback wrapper and its string procedure (kept, unused here);
    // null for both ends the registration.
    static void SetClientCallbacks(XMP_ClientCallbackWrapper wrapper, XMP_ClientProc proc);
    // Calls proc(a, b) through the registered wrapper, or directly when there is none.
    static void CallClient(XMP_ClientProc proc, void* a, void* b);

    TXMPMeta Clone() const;

    void ParseFromBuffer(const char* buffer, size_t length, uint32_t options = 0);
    void SerializeToBuffer(std::string* out, uint32_t options = 0, uint32_t padding = 0, const char* newline = "\n",
                           const char* indent = " ", int32_t baseIndent = 0) const;

    bool GetProperty(const char* ns, const char* name, std::string* value, uint32_t* options) const;
    bool GetProperty_Int(const char* ns, const char* name, int32_t* value, uint32_t* options) const;
    void SetProperty(const char* ns, const char* name, const std::string& value, uint32_t options = 0);
    void SetProperty_Int(const char* ns, const char* name, int32_t value, uint32_t options = 0);
    void DeleteProperty(const char* ns, const char* name);
    bool DoesPropertyExist(const char* ns, const char* name) const;

    bool GetStructField(const char* ns, const char* structName, const char* fieldNS, const char* fieldName,
                        std::string* value, uint32_t* options) const;
    void SetStructField(const char* ns, const char* structName, const char* fieldNS, const char* fieldName,
                        const std::string& value, uint32_t options = 0);
    void DeleteStructField(const char* ns, const char* structName, const char* fieldNS, const char* fieldName);

    bool GetArrayItem(const char* ns, const char* arrayName, int32_t index, std::string* value,
                      uint32_t* options) const;
    // Creates the array with arrayOptions (kXMP_PropValueIsArray plus ordered/alternate bits)
    // when absent; itemOptions kXMP_PropValueIsStruct appends an empty structure.
    void AppendArrayItem(const char* ns, const char* arrayName, uint32_t arrayOptions, const std::string& value,
                         uint32_t itemOptions = 0);
    int32_t CountArrayItems(const char* ns, const char* arrayName) const;

    // Language alternatives: the exact language, else "x-default", else the first item.
    bool GetLocalizedText(const char* ns, const char* altName, const char* genericLang, const char* specificLang,
                          std::string* actualLang, std::string* value, uint32_t* options) const;
    void SetLocalizedText(const char* ns, const char* altName, const char* genericLang, const char* specificLang,
                          const std::string& value, uint32_t options = 0);

    static bool GetNamespaceURI(const char* prefix, std::string* uri);
    static bool GetNamespacePrefix(const char* uri, std::string* prefix);  // prefix with ':'
    static bool RegisterNamespace(const char* uri, const char* suggestedPrefix, std::string* registeredPrefix);
    // The namespaces of this object's paths: those its packet declared (which are not
    // registered process-wide), then the registry's; as GetNamespaceURI/GetNamespacePrefix.
    bool LookupNamespaceURI(const char* prefix, std::string* uri) const;
    bool LookupNamespacePrefix(const char* uri, std::string* prefix) const;

    XMPTree& Tree() const { return *tree_; }

private:
    friend class TXMPIterator;
    std::shared_ptr<XMPTree> tree_;
};

class TXMPIterator {
public:
    // schemaNS and propName (a path) restrict the walk; empty strings walk everything.
    TXMPIterator(const TXMPMeta& meta, const char* schemaNS, const char* propName, uint32_t options = 0);
    explicit TXMPIterator(const TXMPMeta& meta, uint32_t options = 0) : TXMPIterator(meta, "", "", options) {}
    ~TXMPIterator();

    bool Next(std::string* schemaNS, std::string* path, std::string* value, uint32_t* options);
    struct Item;

private:
    std::shared_ptr<XMPTree> tree_;  // keeps the nodes alive
    std::unique_ptr<std::vector<Item>> items_;
    size_t pos_ = 0;
};

class TXMPUtils {
public:
    static void ComposeArrayItemPath(const char* ns, const char* arrayName, int32_t index, std::string* path);
    static void ComposeStructFieldPath(const char* ns, const char* structName, const char* fieldNS,
                                       const char* fieldName, std::string* path);
    static void ComposeFieldSelector(const char* ns, const char* arrayName, const char* fieldNS, const char* fieldName,
                                     const char* fieldValue, std::string* path);

    static int32_t ConvertToInt(const char* text);
    static int64_t ConvertToInt64(const char* text);
    static void ConvertFromInt(int32_t value, const char* format, std::string* text);
    static void ConvertFromFloat(double value, const char* format, std::string* text);

    static void EncodeToBase64(const std::string& raw, std::string* encoded);
    static void EncodeToBase64(const char* raw, size_t length, std::string* encoded);
    static void DecodeFromBase64(const std::string& encoded, std::string* raw);
    static void DecodeFromBase64(const char* encoded, size_t length, std::string* raw);
};

}  // namespace kvxmp
