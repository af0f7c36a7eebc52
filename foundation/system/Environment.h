#pragma once
// The process environment as one shared object: process id, command line, program
// file, variables, folders, user, and the standard streams. Beside it, free functions
// for paths ("/" is the only separator), hard links and file removal.
#include <cstdint>

#include "foundation/base/IQMType.h"
#include "foundation/data/Forward.h"

namespace qmfoundation::system {

class IQMEnvironment : public IQMType {
public:
    virtual uint32_t ProcessId() = 0;
    // Reopen a standard stream on a file with an fopen mode ("r", "a", ...).
    virtual void ReopenStdin(data::IQMString* path, data::IQMString* mode) = 0;
    virtual void ReopenStdout(data::IQMString* path, data::IQMString* mode) = 0;
    virtual void ReopenStderr(data::IQMString* path, data::IQMString* mode) = 0;
    // The command line, program path first; built once and cached; borrowed.
    virtual data::IQMList* Arguments() = 0;
    // The executable's full file name; cached; borrowed.
    virtual data::IQMString* ModuleFile() = 0;
    // The variable's value, or the default (which may be null) when it is not set.
    virtual data::IQMString* GetEnv(data::IQMString* name, data::IQMString* defaultValue) = 0;
    // Null removes the variable.
    virtual void SetEnv(data::IQMString* name, data::IQMString* value) = 0;
    // A new map of every variable; a name seen twice keeps its first value.
    virtual data::IQMMutableMap* Environment() = 0;
    virtual data::IQMString* CurrentDirectory() = 0;
    virtual void SetCurrentDirectory(data::IQMString* path) = 0;
    // With its closing "/".
    virtual data::IQMString* TempDirectory() = 0;
    // "/dev/null".
    virtual data::IQMString* NullDevice() = 0;
    virtual data::IQMString* UserName() = 0;
    // $HOME, else the password database's entry, else the null device.
    virtual data::IQMString* HomeDirectory() = 0;

    // The process's environment, made on first use.
    static IQMEnvironment* Shared();
    // True when an argument equals the option (case-sensitive, any position).
    static bool HasOption(data::IQMString* option);
    // The argument after the first one equal to the option; the default when the
    // option is the program path (index 0), the last argument, or absent.
    static data::IQMString* GetOption(data::IQMString* option, data::IQMString* defaultValue);
};

// Keeps the command line that main received (else it comes from /proc/self/cmdline).
// Call it before the first use of Arguments.
void SaveCommandLine(int argc, const char* const* argv);

class WinEnvironment final : public util::QMRefCountT<IQMEnvironment> {
public:
    static WinEnvironment* Create();

    uint32_t ProcessId() override;
    void ReopenStdin(data::IQMString* path, data::IQMString* mode) override;
    void ReopenStdout(data::IQMString* path, data::IQMString* mode) override;
    void ReopenStderr(data::IQMString* path, data::IQMString* mode) override;
    data::IQMList* Arguments() override;
    data::IQMString* ModuleFile() override;
    data::IQMString* GetEnv(data::IQMString* name, data::IQMString* defaultValue) override;
    void SetEnv(data::IQMString* name, data::IQMString* value) override;
    data::IQMMutableMap* Environment() override;
    data::IQMString* CurrentDirectory() override;
    void SetCurrentDirectory(data::IQMString* path) override;
    data::IQMString* TempDirectory() override;
    data::IQMString* NullDevice() override;
    data::IQMString* UserName() override;
    data::IQMString* HomeDirectory() override;

private:
    WinEnvironment() = default;
    ~WinEnvironment() override;

    data::IQMString* moduleFile_ = nullptr;  // cached
    data::IQMList* arguments_ = nullptr;     // cached
};

// Paths; results autoreleased.
// The path with "." and ".." resolved and repeated "/" collapsed (lexically).
data::IQMString* PathCanonicalize(data::IQMString* path);
// The folder part: "/dir/file.txt" gives "/dir", "file" gives "", "/file" gives "/".
data::IQMString* PathRemoveFileSpec(data::IQMString* path);
// folder + "/" + name (an absolute name stands alone).
data::IQMString* PathCombine(data::IQMString* folder, data::IQMString* name);
// The extension without its dot, or null.
data::IQMString* PathExtension(data::IQMString* path);
// The absolute, canonical path (relative paths start at the current folder).
data::IQMString* FullPathName(data::IQMString* path);
// Makes link a second name of existing; an existing link name throws QMFileExists.
void CreateHardLink(data::IQMString* link, data::IQMString* existing);
// True when the file was removed; never throws for a failed removal.
bool RemoveFile(data::IQMString* path);

}  // namespace qmfoundation::system
