/*
 * Opens a PDF through qpdf, hands the bytes of its link targets to a visitor that may replace them
 * in memory, and writes the changed document over its own file. Opening records the file's
 * identity, whether qpdf had to repair it and whether it needs a password; the later methods rely
 * on these before they touch or save the parsed document. Reading goes through one bounded source,
 * whose stop state is checked after qpdf succeeds as well as after it throws. Save takes no
 * PathLock itself: a caller that wants saves of one file in turn holds one around it.
 */
#include "platform/pdf/structure/PdfLinks.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

#include "platform/xmp/FdInputSource.h"
#include "platform/pdf/structure/FdPipeline.h"
#include "platform/pdf/workerhost/StructureReading.h"
#include "platform/xmp/XMPFileIO.h"

namespace platform::pdf {

using kvxmp::FdInputSource;
namespace {

struct LinkText {
    int32_t code;
    const char* text;
};
// A link code without an entry here falls through to ErrorText.
const LinkText kLinkTexts[] = {
    {kErrTooManyLinks, "The document holds more links than can be handled"},
    {kErrWriteFile, "The file cannot be written"},
    {kErrFileChanged, "The file was changed by another program"},
    {kErrDamagedSave, "The document is damaged and is not written back"},
    {kErrProtected, "The document's permissions forbid changes"},
};

// Shared by the whole process and atomic because documents on different threads may save at once;
// a save reads it when it creates its sink, so a later change leaves that save alone.
std::atomic<uint64_t> g_writeLimit{0};

// qpdf's output straight to the temporary file, so that every failed write is seen.
int32_t TypeOf(QPDFObjectHandle object)
{
    switch (object.getTypeCode()) {
        case ::ot_null: return kTypeNull;
        case ::ot_boolean: return kTypeBoolean;
        case ::ot_integer:
        case ::ot_real: return kTypeNumber;
        case ::ot_string: return kTypeString;
        case ::ot_name: return kTypeName;
        case ::ot_dictionary: return kTypeDictionary;
        case ::ot_array: return kTypeArray;
        case ::ot_stream: return kTypeStream;
        default: return kTypeOther;
    }
}

// Where one link's bytes live: a string under key in holder; also, for the /F of a
// file dictionary (/Type /Filespec), the /UF beside it that a replacement drops.
struct LinkSlot {
    // A handle shares its object with the document, so replacing a key through this copy changes
    // what Save writes.
    QPDFObjectHandle holder;
    const char* key = nullptr;
    bool dropUnicode = false;
};

// Tests an object's kind before asking it for keys: qpdf records a warning when something other
// than a dictionary is asked, and Save refuses a document with warnings. The slot is filled only
// when the answer is true.
bool FindSlot(QPDFObjectHandle annotation, LinkSlot* slot)
{
    if (!annotation.isDictionary() || !annotation.getKey("/Subtype").isNameAndEquals("/Link"))
        return false;
    QPDFObjectHandle action = annotation.getKey("/A");
    if (!action.isDictionary())
        return false;
    QPDFObjectHandle kind = action.getKey("/S");
    if (kind.isNameAndEquals("/URI")) {
        if (!action.getKey("/URI").isString())
            return false;
        *slot = {action, "/URI", false};
        return true;
    }
    if (!kind.isNameAndEquals("/GoToR") && !kind.isNameAndEquals("/Launch") && !kind.isNameAndEquals("/GoToE"))
        return false;
    QPDFObjectHandle file = action.getKey("/F");
    if (file.isString()) {
        *slot = {action, "/F", false};
        return true;
    }
    if (!file.isDictionary())
        return false;
    // With both /F and /UF present, /F is the link and /UF is marked for removal; with /UF alone,
    // the branch below makes it the link, and nothing is dropped.
    if (file.getKey("/F").isString()) {
        *slot = {file, "/F", file.hasKey("/UF")};
        return true;
    }
    if (file.getKey("/UF").isString()) {
        *slot = {file, "/UF", false};
        return true;
    }
    return false;
}

// The cases have no break and rely on Raise throwing.
[[noreturn]] void RaiseFromQpdf(const QPDFExc& e)
{
    switch (e.getErrorCode()) {
        case qpdf_e_system: Raise(kErrOpenFile);
        case qpdf_e_password: Raise(kErrEncrypted);
        default: Raise(kErrDamaged);
    }
}

// Gives different spellings of one existing file the same key; a path that realpath cannot resolve
// stands for itself. The C string comes from malloc and is freed once copied.
std::string Resolved(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string resolved = real;
    std::free(real);
    return resolved;
}

}  // namespace

// Leaves a null or zero-sized buffer alone; a text longer than the buffer is cut and still
// terminated.
void LinkErrorText(int32_t code, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    for (const LinkText& t : kLinkTexts) {
        if (t.code == code) {
            std::snprintf(buffer, size, "%s", t.text);
            return;
        }
    }
    ErrorText(code, buffer, size);
}

void LinkDocument::SetWriteLimitForTesting(uint64_t bytes)
{
    g_writeLimit = bytes;
}

LinkDocument::LinkDocument(const std::string& path) : path_(path)
{
    // A folder, a device or a pipe is no document, and reading a pipe would never end.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        Raise(kErrOpenFile);
    struct stat info;
    // O_NONBLOCK lets the open of a pipe without a writer return, so that this test can refuse it.
    // The failure branches from here to the creation of the source close fd by hand; the later
    // ones do not.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        Raise(kErrOpenFile);
    }
    // Taken from the open descriptor before any parsing, so it describes the very file that is
    // read; Save compares the path against it.
    identity_ = {uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size), int64_t(info.st_mtim.tv_sec),
                 int64_t(info.st_mtim.tv_nsec)};
    char head[1024];
    // The marker may stand anywhere in the first 1024 bytes, not just at the start. An empty file
    // gives got == 0, finds nothing and is refused as no PDF.
    ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (got < 0 || std::string_view(head, size_t(got)).find("%PDF-") == std::string_view::npos) {
        ::close(fd);
        Raise(kErrNotPdf);
    }
    try {
        BoundStructureReading(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    try {
        source_ = std::make_shared<FdInputSource>(fd, path);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        Raise(kErrNoMemory);
    }
    // The reading here is the service's own: bounded whatever the worker answered.
    source_->Bound(ReadingBound());
    try {
        pdf_ = std::make_unique<QPDF>();
        // Suppressing warnings keeps them from being printed; qpdf still records them, and
        // anyWarnings below depends on that.
        pdf_->setSuppressWarnings(true);
        pdf_->setAttemptRecovery(true);
        pdf_->processInputSource(source_);
        repaired_ = pdf_->anyWarnings();
    } catch (const QPDFExc& e) {
        // Asked first, because qpdf's error may be a mere consequence of the reading having been
        // stopped.
        RaiseIfStopped();
        // The object stays usable without its contents: the methods that would read pdf_ test
        // locked_ first.
        if (e.getErrorCode() == qpdf_e_password) {
            locked_ = true;
            return;
        }
        RaiseFromQpdf(e);
    } catch (const std::bad_alloc&) {
        Raise(kErrNoMemory);
    } catch (const std::exception&) {
        RaiseIfStopped();
        Raise(kErrDamaged);
    }
    RaiseIfStopped();
}

LinkDocument::~LinkDocument() = default;

void LinkDocument::RaiseIfStopped() const
{
    // A reading out of its time is refused as one the worker could not end in time.
    if (const int32_t stopped = source_ ? source_->Stopped() : kErrNone)
        Raise(stopped == kErrHungUp ? kErrHungUp : kErrDamaged);
}

// An unknown operation, or a failure while asking, counts as refused.
int32_t LinkDocument::QueryPermission(int32_t operation) const
{
    if (locked_)
        return 1;
    try {
        switch (operation) {
            case kOpRead: return 0;
            case kOpAnnotate: return pdf_->allowModifyAnnotation() ? 0 : 1;
            case kOpModify: return pdf_->allowModifyOther() ? 0 : 1;
            default: return 1;
        }
    } catch (const std::exception&) {
        return 1;
    }
}

int32_t LinkDocument::CatalogObjectType(std::initializer_list<const char*> keys) const
{
    if (locked_)
        return kTypeAbsent;
    try {
        QPDFObjectHandle object = pdf_->getRoot();
        for (const char* key : keys) {
            // qpdf's hasKey is false for a null value too, so a null entry on the way reads as
            // absent. With no keys at all the answer is the type of the catalog itself.
            if (!object.isDictionary() || !object.hasKey(key))
                return kTypeAbsent;
            object = object.getKey(key);
        }
        return TypeOf(object);
    } catch (const std::exception&) {
        return kTypeAbsent;
    }
}

bool LinkDocument::HasAppendOnlySignatures() const
{
    if (locked_)
        return false;
    try {
        // Only dictionaries are asked for keys: qpdf counts any other question as damage.
        QPDFObjectHandle form = pdf_->getRoot().getKey("/AcroForm");
        if (!form.isDictionary())
            return false;
        long long value = 0;
        // A missing or non-integer /SigFlags gives false. A value of 3 has bit 2 set and gives
        // true; 1 gives false.
        return form.getKey("/SigFlags").getValueAsInt(value) && (value & 2) != 0;
    } catch (const std::exception&) {
        return false;
    }
}

void LinkDocument::Version(uint16_t* major, uint16_t* minor) const
{
    if (locked_)
        return;
    std::string version = pdf_->getPDFVersion();
    unsigned a = 0, b = 0;
    // Both outputs keep the caller's values when the document is locked or the version does not
    // parse into two numbers below 10.
    if (std::sscanf(version.c_str(), "%u.%u", &a, &b) == 2 && a < 10 && b < 10) {
        *major = uint16_t(a);
        *minor = uint16_t(b);
    }
}

// Replacements go into the document in memory as the walk proceeds and are not rolled back: after
// an error midway, the earlier ones are still in place.
void LinkDocument::EnumerateLinks(const LinkVisitor& visitor)
{
    if (locked_)
        Raise(kErrEncrypted);
    RaiseIfStopped();
    int32_t links = 0;
    size_t bytes = 0;
    int64_t visits = 0;
    std::exception_ptr failure;
    try {
        for (QPDFObjectHandle page : pdf_->getAllPages()) {
            if (failure)
                break;
            QPDFObjectHandle annotations = page.getKey("/Annots");
            if (!annotations.isArray())
                continue;
            const int count = annotations.getArrayNItems();
            for (int i = 0; i < count; ++i) {
                // Counted before the annotation is examined, so entries that are no links use up
                // the bound as well.
                if (++visits > kMaxAnnotationVisits)
                    Raise(kErrTooManyLinks);
                LinkSlot slot;
                if (!FindSlot(annotations.getArrayItem(i), &slot))
                    continue;
                QPDFObjectHandle value = slot.holder.getKey(slot.key);
                const std::string link = value.getStringValue();
                // The limits are inclusive: link 65536 passes and the next raises; sixteen links
                // of 1 MiB fill the total of 16 MiB exactly, and one byte more raises.
                if (++links > kMaxLinks || link.size() > kMaxLinkBytes || (bytes += link.size()) > kMaxAllLinkBytes)
                    Raise(kErrTooManyLinks);
                std::string replacement;
                bool replace = false;
                try {
                    replace = visitor(link, &replacement);
                } catch (...) {
                    // Kept aside and rethrown after the try block; thrown from here, the handlers
                    // below could turn it into one of this class's codes.
                    failure = std::current_exception();  // the caller's own error, passed on as it is
                }
                if (failure)
                    break;
                if (!replace)
                    continue;
                if (replacement.size() > kMaxLinkBytes)
                    Raise(kErrTooLarge);
                // The same string type as before; qpdf chooses literal or hex form.
                slot.holder.replaceKey(slot.key, QPDFObjectHandle::newString(replacement));
                if (slot.dropUnicode)
                    slot.holder.removeKey("/UF");
            }
        }
    } catch (const PdfError&) {
        throw;
    } catch (const std::bad_alloc&) {
        Raise(kErrNoMemory);
    } catch (const QPDFExc& e) {
        RaiseIfStopped();
        RaiseFromQpdf(e);
    } catch (const std::exception&) {
        RaiseIfStopped();
        Raise(kErrDamaged);
    }
    // A stopped reading takes precedence over the visitor's own error.
    RaiseIfStopped();
    if (failure)
        std::rethrow_exception(failure);
}

void LinkDocument::Save(uint16_t major, uint16_t minor)
{
    if (locked_)
        Raise(kErrEncrypted);
    RaiseIfStopped();
    // A document qpdf had to repair may have lost parts on the way in: writing it back
    // would make that loss permanent.
    if (repaired_ || pdf_->anyWarnings())
        Raise(kErrDamagedSave);
    const std::string version = std::to_string(major) + "." + std::to_string(minor);
    try {
        kvxmp::ReplaceFileSafely(path_, [&](int fd, const std::string&) {
            // The file written must stay the file that was read: a save by another
            // program in between would otherwise be undone.
            struct stat now;
            // Asked by path, not by descriptor: a file renamed into place shows another inode, an
            // edit in place another size or time.
            if (::stat(path_.c_str(), &now) != 0 || uint64_t(now.st_dev) != identity_.dev ||
                uint64_t(now.st_ino) != identity_.ino || int64_t(now.st_size) != identity_.size ||
                int64_t(now.st_mtim.tv_sec) != identity_.mtimeSec ||
                int64_t(now.st_mtim.tv_nsec) != identity_.mtimeNsec)
                throw PdfError(kErrFileChanged);
            // Declared before the writer, which keeps a pointer to it, so that it outlives the
            // writer.
            FdPipeline sink(fd, g_writeLimit);
            QPDFWriter writer(*pdf_);
            writer.setOutputPipeline(&sink);
            // Stream data is copied as encoded, and qpdf fetches it from the original file during
            // the write, so source_ must still be readable here.
            writer.setStreamDataMode(qpdf_s_preserve);
            // Raises the version but does not lower it: asking for 1.4 leaves a 1.7 document at
            // 1.7.
            writer.setMinimumPDFVersion(version);
            writer.write();
            // What a stopped reading left out is not written over the file.
            RaiseIfStopped();
            // The sink holds back up to 64 KiB; without this the end of the document could be
            // missing from the file.
            sink.Flush();
        });
    } catch (const PdfError&) {
        throw;
    } catch (const kvxmp::XMP_Error& e) {
        RaiseIfStopped();
        // The two causes share one error ID and are told apart by the message's wording, which
        // this test has to match.
        Raise(e.GetID() == kvxmp::kXMPErr_ExternalFailure &&
                      std::string_view(e.GetErrMsg()).find("changed by another program") != std::string_view::npos
                  ? kErrFileChanged
                  : kErrWriteFile);
    } catch (const std::bad_alloc&) {
        Raise(kErrNoMemory);
    } catch (const std::exception&) {
        RaiseIfStopped();
        Raise(kErrWriteFile);
    }
}

// ---- one save per file at a time

namespace {

// The mutex guards both maps. An entry lives while its path has a holder or waiter, so the maps do
// not grow with the number of files ever saved.
struct PathLocks {
    std::mutex mutex;
    std::condition_variable released;
    std::map<std::string, int> waiting;  // holders and waiters of each busy path
    std::map<std::string, bool> held;
};

PathLocks& Locks()
{
    static PathLocks* locks = new PathLocks;  // outlives every worker thread
    return *locks;
}

}  // namespace

// The key is fixed here, so the destructor releases the same entry even if the path resolves
// differently by then. A thread that already holds a path must not lock it again: it would wait
// for itself.
PathLock::PathLock(const std::string& path) : key_(Resolved(path))
{
    PathLocks& locks = Locks();
    std::unique_lock<std::mutex> lock(locks.mutex);
    ++locks.waiting[key_];
    locks.released.wait(lock, [&] { return !locks.held[key_]; });
    locks.held[key_] = true;
}

PathLock::~PathLock()
{
    PathLocks& locks = Locks();
    {
        std::lock_guard<std::mutex> lock(locks.mutex);
        // With one holder and one waiter the count is 2: the first release leaves 1 and clears
        // held, the waiter takes over, and its own release reaches 0 and erases both entries.
        if (--locks.waiting[key_] == 0) {
            locks.waiting.erase(key_);
            locks.held.erase(key_);
        } else {
            locks.held[key_] = false;
        }
    }
    // Wakes everyone because one condition variable serves all paths: a single wake-up could reach
    // a waiter for another file and be lost.
    locks.released.notify_all();
}

size_t PathLock::ActiveForTesting()
{
    PathLocks& locks = Locks();
    std::lock_guard<std::mutex> lock(locks.mutex);
    size_t total = 0;
    for (const auto& [key, count] : locks.waiting)
        total += size_t(count);
    return total;
}

}  // namespace platform::pdf
