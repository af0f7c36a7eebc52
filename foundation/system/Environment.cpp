/*
 * Gives the process one shared environment object over the platform layer, plus free functions for
 * paths, hard links and file removal. Strings are converted to UTF-8 on their way to the platform.
 * The calls for variables and the current folder, and the two cached getters, hold the object's
 * monitor; HasOption and GetOption search the cached argument list. The path functions work on the
 * text alone through Canonical and do not look at files, though FullPathName also asks for the
 * current folder.
 */
#include "foundation/system/Environment.h"

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/base/Exceptions.h"
#include "foundation/base/SharedInstance.h"
#include "foundation/base/SystemError.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/String.h"
#include "foundation/system/RuntimeText.h"
#include "foundation/thread/Monitor.h"
#include "platform/os/Environment.h"
#include "platform/os/HardLink.h"

namespace qmfoundation::system {
namespace {

using impl::MakeStringUTF8;
using impl::StringToUTF8;
using thread::MonitorLock;

IQMEnvironment* g_environment = nullptr;

// Throws at the first null; the functions here call it before they lock or convert anything.
void RequireAll(std::initializer_list<const void*> arguments)
{
    for (const void* argument : arguments)
        if (!argument)
            base::QMNullPtr::Throw();
}

void Reopen(platform::os::StdStream stream, const char* streamName, data::IQMString* path, data::IQMString* mode)
{
    RequireAll({path, mode});
    // A non-zero result is itself the POSIX error code, so errno is not consulted. The stream name
    // serves only the message.
    int rc = platform::os::ReopenStdStream(stream, StringToUTF8(path), StringToUTF8(mode));
    if (rc != 0)
        ThrowPosixErrorFormat(rc, "_wfreopen('%@', '%@', %s) failed <%d: %@>", path, mode, streamName, rc,
                              PosixErrorMessage(rc));
}

// Lexical canonical form: "." dropped, ".." takes back one element (never above the
// root of an absolute path), repeated "/" collapsed, no trailing "/" except the root.
std::string Canonical(const std::string& path)
{
    bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    // Each pass takes the text up to the next slash, and the last one leaves start past the end.
    // For "a/./b//../c" it collects a and b, drops b at "..", adds c, and the result is "a/c".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        // Only a real name can be taken back. Leading ".." parts of a relative path stay, so
        // "../../a" is unchanged, while "a/.." gives an empty string.
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        // Nothing lies above the root, so "/../a" becomes "/a".
        if (part == ".." && absolute)
            continue;
        parts.push_back(part);
    }
    std::string result = absolute ? "/" : "";
    // The first part gets no separator, because an absolute path already has its root slash in
    // result.
    for (size_t i = 0; i < parts.size(); ++i)
        result += (i ? "/" : "") + parts[i];
    return result;
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

// Arguments keeps the list from its first call, so a command line saved later does not show there.
void SaveCommandLine(int argc, const char* const* argv)
{
    platform::os::SaveCommandLine(argc, argv);
}

// ---- IQMEnvironment statics

IQMEnvironment* IQMEnvironment::Shared()
{
    return base::SharedInstanceOf<IQMEnvironment>([]() -> IQMType* { return WinEnvironment::Create(); },
                                                  &g_environment);
}

bool IQMEnvironment::HasOption(data::IQMString* option)
{
    RequireAll({option});
    data::IQMList* arguments = Shared()->Arguments();
    for (int32_t i = 0; i < impl::ListCount(arguments); ++i)
        if (option->Equals(impl::ListItem(arguments, i)))
            return true;
    return false;
}

data::IQMString* IQMEnvironment::GetOption(data::IQMString* option, data::IQMString* defaultValue)
{
    RequireAll({option});
    data::IQMList* arguments = Shared()->Arguments();
    int32_t count = impl::ListCount(arguments);
    for (int32_t i = 0; i < count; ++i) {
        if (!option->Equals(impl::ListItem(arguments, i)))
            continue;
        // The first match decides and later ones are not tried: for "prog -x 5" the option "-x"
        // gives "5", for "prog -x" the default. The next argument is returned as it is, even when
        // it looks like an option itself.
        if (i > 0 && i + 1 < count)
            return arguments->GetString(i + 1);
        return defaultValue;
    }
    return defaultValue;
}

// ---- WinEnvironment

WinEnvironment* WinEnvironment::Create()
{
    return new WinEnvironment();
}

// The object owns these two references; the getters only lend them out, so callers must not
// release them.
WinEnvironment::~WinEnvironment()
{
    QMRelease(arguments_);
    QMRelease(moduleFile_);
}

uint32_t WinEnvironment::ProcessId()
{
    return platform::os::ProcessId();
}

void WinEnvironment::ReopenStdin(data::IQMString* path, data::IQMString* mode)
{
    Reopen(platform::os::StdStream::kIn, "stdin", path, mode);
}

void WinEnvironment::ReopenStdout(data::IQMString* path, data::IQMString* mode)
{
    Reopen(platform::os::StdStream::kOut, "stdout", path, mode);
}

void WinEnvironment::ReopenStderr(data::IQMString* path, data::IQMString* mode)
{
    Reopen(platform::os::StdStream::kErr, "stderr", path, mode);
}

data::IQMList* WinEnvironment::Arguments()
{
    // Test and fill happen under the lock, so two threads cannot both build the list and leak one.
    MonitorLock lock(this);
    if (!arguments_)
        arguments_ = impl::CreateStringList(platform::os::CommandLine());
    return arguments_;
}

data::IQMString* WinEnvironment::ModuleFile()
{
    MonitorLock lock(this);
    if (!moduleFile_)
        moduleFile_ = impl::CreateStringUTF8(platform::os::ProgramPath());
    return moduleFile_;
}

data::IQMString* WinEnvironment::GetEnv(data::IQMString* name, data::IQMString* defaultValue)
{
    RequireAll({name});
    // Keeps the lookup apart from SetEnv and Environment on the same object.
    MonitorLock lock(this);
    auto value = platform::os::GetEnv(StringToUTF8(name));
    if (!value)
        return defaultValue;
    return MakeStringUTF8(*value);
}

void WinEnvironment::SetEnv(data::IQMString* name, data::IQMString* value)
{
    RequireAll({name});
    MonitorLock lock(this);
    // Holds the bytes that c_str points to until the call is done. An empty value is passed as "",
    // distinct from the null that removes the variable.
    std::string text = value ? StringToUTF8(value) : std::string();
    int rc = platform::os::SetEnv(StringToUTF8(name), value ? text.c_str() : nullptr);
    if (rc != 0)
        ThrowErrorFormat(rc, "SetEnvironmentVariable('%@') failed <%d: %@>", name, rc, ErrorMessage(rc));
}

data::IQMMutableMap* WinEnvironment::Environment()
{
    MonitorLock lock(this);
    QMRef<data::IQMMutableMap> map(impl::CreateMutableMap());
    for (auto& [name, value] : platform::os::EnvironmentEntries()) {
        // An entry without a name ("=...") is no variable.
        if (name.empty())
            continue;
        data::IQMString* key = MakeStringUTF8(name);
        // This lookup is what makes the first of two equal names win.
        if (!impl::MapGet(map.get(), key))
            impl::MapPut(map.get(), key, MakeStringUTF8(value));
    }
    return QMAutoRelease(map.Detach());
}

data::IQMString* WinEnvironment::CurrentDirectory()
{
    MonitorLock lock(this);
    std::string folder = platform::os::CurrentDirectory();
    // An empty folder means failure, so errno is read before anything else runs.
    if (folder.empty())
        ThrowLastError("GetCurrentDirectory", errno);
    return MakeStringUTF8(folder);
}

// The current folder belongs to the whole process, so this also moves the place where FullPathName
// starts relative paths.
void WinEnvironment::SetCurrentDirectory(data::IQMString* path)
{
    RequireAll({path});
    MonitorLock lock(this);
    int rc = platform::os::SetCurrentDirectory(StringToUTF8(path));
    if (rc != 0)
        ThrowErrorFormat(rc, "SetCurrentDirectory('%@') failed <%d: %@>", path, rc, ErrorMessage(rc));
}

data::IQMString* WinEnvironment::TempDirectory()
{
    return MakeStringUTF8(platform::os::TempDirectory());
}

data::IQMString* WinEnvironment::NullDevice()
{
    return impl::QMLiteral::Intern(platform::os::NullDevice());
}

data::IQMString* WinEnvironment::UserName()
{
    return MakeStringUTF8(platform::os::UserName());
}

data::IQMString* WinEnvironment::HomeDirectory()
{
    std::string home = platform::os::HomeDirectory();
    if (home.empty())
        return NullDevice();
    return MakeStringUTF8(home);
}

// ---- paths

data::IQMString* PathCanonicalize(data::IQMString* path)
{
    RequireAll({path});
    return MakeStringUTF8(Canonical(StringToUTF8(path)));
}

data::IQMString* PathRemoveFileSpec(data::IQMString* path)
{
    RequireAll({path});
    if (path->IsEmpty())
        return data::IQMString::Empty();
    // Splitting the canonical form means dots and extra slashes are settled first: "/a/b/../c/"
    // becomes "/a/c" and gives "/a".
    std::string canonical = WithoutTrailingSlash(Canonical(StringToUTF8(path)));
    size_t slash = canonical.rfind('/');
    if (slash == std::string::npos)
        return data::IQMString::Empty();
    // A slash at index 0 is the root itself; cutting before it would give an empty string.
    return MakeStringUTF8(slash == 0 ? "/" : canonical.substr(0, slash));
}

data::IQMString* PathCombine(data::IQMString* folder, data::IQMString* name)
{
    RequireAll({folder, name});
    std::string head = StringToUTF8(folder), tail = StringToUTF8(name);
    if (!tail.empty() && tail[0] == '/')
        return MakeStringUTF8(Canonical(tail));
    // Joining an empty folder would put "/" in front and turn a relative name into an absolute
    // one.
    if (head.empty())
        return MakeStringUTF8(Canonical(tail));
    return MakeStringUTF8(Canonical(head + "/" + tail));
}

data::IQMString* PathExtension(data::IQMString* path)
{
    RequireAll({path});
    std::string canonical = WithoutTrailingSlash(Canonical(StringToUTF8(path)));
    size_t slash = canonical.rfind('/');
    // Only the last element counts, so "a.d/file" has no extension and "x.tar.gz" has "gz".
    std::string last = slash == std::string::npos ? canonical : canonical.substr(slash + 1);
    size_t dot = last.rfind('.');
    // A name that ends in a dot has no extension either, while ".profile" gives "profile".
    if (dot == std::string::npos || dot + 1 == last.size())
        return nullptr;
    return MakeStringUTF8(last.substr(dot + 1));
}

data::IQMString* FullPathName(data::IQMString* path)
{
    RequireAll({path});
    std::string text = StringToUTF8(path);
    if (text.empty() || text[0] != '/') {
        std::string folder = platform::os::CurrentDirectory();
        if (folder.empty()) {
            // Saved at once, because the calls that build the message could change errno.
            int error = errno;
            ThrowErrorFormat(error, "GetFullPathName('%S') failed <%d: %@>", path->WCString(), error,
                             ErrorMessage(error));
        }
        // A current folder of "/" makes a double slash here, which Canonical collapses; an empty
        // path gives the folder itself.
        text = folder + "/" + text;
    }
    return MakeStringUTF8(Canonical(text));
}

void CreateHardLink(data::IQMString* link, data::IQMString* existing)
{
    RequireAll({link, existing});
    // The new name goes first, the reverse of the order in POSIX link.
    int rc = platform::os::MakeHardLink(StringToUTF8(link), StringToUTF8(existing));
    if (rc != 0)
        ThrowErrorFormat(rc, "CreateHardLink('%S, %S') failed <%d: %@>", link->WCString(), existing->WCString(), rc,
                         ErrorMessage(rc));
}

bool RemoveFile(data::IQMString* path)
{
    RequireAll({path});
    // The reason for a failed removal is dropped and the caller sees only false; a null path still
    // throws.
    return platform::os::UnlinkFile(StringToUTF8(path)) == 0;
}

}  // namespace qmfoundation::system
