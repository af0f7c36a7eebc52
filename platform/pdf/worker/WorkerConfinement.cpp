#include "platform/pdf/worker/WorkerConfinement.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace platform::pdf {

namespace {

bool g_filesConfined = false;

// ---- system calls

// What the worker calls once started, found by tracing real workers over every page the
// tests draw: reading (the document through its descriptor, fonts and fontconfig's files;
// fontconfig also looks at files' state and reads its own program's name), memory
// (the allocator, the pixels' shared memory), futexes, clocks, its abort and its ending.
// Besides: a few more calls that only read the worker's own state or sleep (what
// fontconfig may call when it looks at its caches, and what a sanitizer's runtime
// calls on its own thread). Calls that name a process, a descriptor or open flags are
// allowed below with their arguments checked; every other call is refused.
const int kAllowedCalls[] = {
    // reading what it may open
    SYS_read,
    SYS_pread64,
    SYS_lseek,
    SYS_close,
    SYS_dup,
    SYS_fstat,
    SYS_newfstatat,
    SYS_stat,
    SYS_lstat,
    SYS_statx,
    SYS_access,
    SYS_faccessat,
    SYS_faccessat2,
    SYS_readlink,
    SYS_readlinkat,
    // memory
    SYS_mmap,
    SYS_munmap,
    SYS_mremap,
    SYS_madvise,
    SYS_mprotect,
    SYS_brk,
    // threads' waits, clocks, sleeping
    SYS_futex,
    SYS_sched_yield,
    SYS_clock_gettime,
    SYS_clock_getres,
    SYS_gettimeofday,
    SYS_nanosleep,
    SYS_clock_nanosleep,
    SYS_getrusage,
    // its own state
    SYS_getpid,
    SYS_gettid,
    SYS_getrandom,
    SYS_capget,
    // signals to itself: handlers, masks, stacks, and abort
    SYS_rt_sigreturn,
    SYS_rt_sigprocmask,
    SYS_rt_sigaction,
    SYS_sigaltstack,
    SYS_restart_syscall,
    // ending
    SYS_exit,
    SYS_exit_group,
};

// What fcntl may do: read and set a descriptor's close-on-exec flag (FreeType sets it on
// each font it opens), read its status, and copy it.
const int kAllowedFcntl[] = {F_GETFD, F_SETFD, F_GETFL, F_DUPFD_CLOEXEC};

// Open flags that would write, make or truncate a file, or open a directory or a bare path.
constexpr uint32_t kRefusedOpenFlags =
    O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | __O_TMPFILE | O_DIRECTORY | O_PATH;

class FilterProgram {
public:
    void Add(sock_filter instruction) { program_.push_back(instruction); }
    void Return(uint32_t action) { Add(BPF_STMT(BPF_RET | BPF_K, action)); }
    void LoadNumber() { Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))); }
    // The low 32 bits of argument i: what the kernel reads of an int argument.
    void LoadArgument(int i)
    {
        Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, uint32_t(offsetof(seccomp_data, args) + size_t(i) * 8)));
    }
    // Runs the block (which ends in a return) when the call is `call`, else goes on.
    template <typename Block>
    void When(int call, Block block)
    {
        const size_t jump = program_.size();
        Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(call), 0, 0));
        block();
        program_[jump].jf = uint8_t(program_.size() - jump - 1);
    }
    std::vector<sock_filter>& Program() { return program_; }

private:
    std::vector<sock_filter> program_;
};

constexpr uint32_t kFilterAllow = SECCOMP_RET_ALLOW;
constexpr uint32_t kFilterRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

bool InstallFilter(int socket)
{
    const uint32_t self = uint32_t(::getpid());
    FilterProgram filter;
    // Another architecture's numbers name other calls: such a call ends the worker.
    filter.Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    filter.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
    filter.Return(SECCOMP_RET_KILL_PROCESS);
    filter.LoadNumber();
    // The x32 numbers reach the same calls by other numbers.
    filter.Add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1));
    filter.Return(kFilterRefuse);
    for (int call : kAllowedCalls) {
        filter.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(call), 0, 1));
        filter.Return(kFilterAllow);
    }
    // Opening for reading only.
    for (auto [call, argument] : {std::pair<int, int>{SYS_open, 1}, {SYS_openat, 2}}) {
        filter.When(call, [&, argument = argument] {
            filter.LoadArgument(argument);
            filter.Add(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kRefusedOpenFlags, 0, 1));
            filter.Return(kFilterRefuse);
            filter.Return(kFilterAllow);
        });
    }
    filter.When(SYS_fcntl, [&] {
        filter.LoadArgument(1);
        for (int command : kAllowedFcntl) {
            filter.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(command), 0, 1));
            filter.Return(kFilterAllow);
        }
        filter.Return(kFilterRefuse);
    });
    // Signals to itself alone (abort raises SIGABRT with tgkill), the thread group named
    // first: the kernel finds the thread within it.
    for (int call : {SYS_kill, SYS_tkill, SYS_tgkill, SYS_rt_sigqueueinfo, SYS_rt_tgsigqueueinfo}) {
        filter.When(call, [&] {
            filter.LoadArgument(0);
            filter.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, self, 0, 1));
            filter.Return(kFilterAllow);
            filter.Return(kFilterRefuse);
        });
    }
    // Its socket to the service, and its standard output and error.
    for (int call : {SYS_sendmsg, SYS_recvmsg}) {
        filter.When(call, [&] {
            filter.LoadArgument(0);
            filter.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(socket), 0, 1));
            filter.Return(kFilterAllow);
            filter.Return(kFilterRefuse);
        });
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's runtime asks whether memory can be read by writing it into a pipe of
    // its own (the undefined-behaviour checks of each virtual call ask so): test builds
    // only, which run no one's documents.
    for (int call : {SYS_pipe, SYS_pipe2, SYS_write, SYS_writev}) {
        filter.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(call), 0, 1));
        filter.Return(kFilterAllow);
    }
#endif
    for (int call : {SYS_write, SYS_writev}) {
        filter.When(call, [&] {
            filter.LoadArgument(0);
            filter.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 1, 0));
            filter.Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDERR_FILENO, 0, 1));
            filter.Return(kFilterAllow);
            filter.Return(kFilterRefuse);
        });
    }
    filter.Return(kFilterRefuse);
    std::vector<sock_filter>& program = filter.Program();
    if (program.size() > BPF_MAXINSNS)
        return false;
    sock_fprog compiled{static_cast<unsigned short>(program.size()), program.data()};
    // Every thread (a sanitizer's runtime has its own), or this one where that is refused.
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &compiled) == 0)
        return true;
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &compiled, 0, 0) == 0;
}

// ---- capabilities

// The user and group a worker started by root runs as: nobody and nogroup, else 65534.
struct Unprivileged {
    uid_t user = 65534;
    gid_t group = 65534;
};

Unprivileged FindUnprivileged()
{
    Unprivileged found;
    if (const passwd* entry = ::getpwnam("nobody"))
        found.user = entry->pw_uid;
    if (const group* entry = ::getgrnam("nogroup"))
        found.group = entry->gr_gid;
    return found;
}

// Whether this process may set the limits of another user's process (as the service,
// started alike, must set its worker's): root without it (a container's) keeps the ids the
// service's limits need.
bool MaySetOthersLimits()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, held) != 0)
        return false;
    return (held[CAP_SYS_RESOURCE / 32].effective & (1u << (CAP_SYS_RESOURCE % 32))) != 0;
}

// A worker started by root leaves root's files (those whose owner bits allow what others'
// do not) to root: it becomes the unprivileged user, with no supplementary group. Where
// root cannot set another user's limits, only its file identity changes (the ids that
// files are checked against), and the filter keeps it from changing any id back. Where
// the system has no such user (a user namespace that maps none), it stays root, without
// capabilities. False when a change began and did not end.
bool LeaveRoot(const Unprivileged& to)
{
    uid_t real, effective, saved;
    if (::getresuid(&real, &effective, &saved) != 0)
        return false;
    if (real != 0 && effective != 0 && saved != 0)
        return true;
    if (::setgroups(0, nullptr) != 0)
        return errno == EPERM;
    if (!MaySetOthersLimits()) {
        (void)::setfsgid(to.group);
        (void)::setfsuid(to.user);
        // Asked with an id that is no change: the answer is the one in force.
        return gid_t(::setfsgid(gid_t(-1))) == to.group && uid_t(::setfsuid(uid_t(-1))) == to.user;
    }
    if (::setresgid(to.group, to.group, to.group) != 0)
        return errno == EINVAL;  // not mapped here
    if (::setresuid(to.user, to.user, to.user) != 0)
        return errno == EINVAL;
    return ::getuid() == to.user && ::geteuid() == to.user;
}

bool DropCapabilities(const Unprivileged& to)
{
    // The bounding set needs CAP_SETPCAP to shrink, which only a privileged worker has;
    // others have no capability to gain from it (no program is started).
    for (int capability = 0; capability < 64; ++capability) {
        if (::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) < 0)
            break;  // past the last the kernel knows
        (void)::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    }
    (void)::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    // Once the bounding set is shrunk (which needs root's capability), and while the
    // change of user still may be made.
    if (!LeaveRoot(to))
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capset, &header, none) != 0)
        return false;
    __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, held) != 0)
        return false;
    for (const auto& word : held) {
        if (word.effective || word.permitted || word.inheritable)
            return false;
    }
    return true;
}

// ---- files

// Landlock's interface, spelt here: older kernel headers lack its later parts.
struct RulesetAttributes {
    uint64_t handledAccessFs = 0;
    uint64_t handledAccessNet = 0;
    uint64_t scoped = 0;
};
struct __attribute__((packed)) PathBeneathAttributes {
    uint64_t allowedAccess = 0;
    int32_t parentFd = -1;
};
constexpr uint32_t kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;
constexpr uint64_t kAccessReadFile = 1ull << 2;
constexpr uint64_t kAccessReadDir = 1ull << 3;

// The file rights the kernel's Landlock (of that version) can hold back.
uint64_t HandledFileAccess(long version)
{
    uint64_t access = (1ull << 13) - 1;  // execute, write, read, read a folder, remove, make
    if (version >= 2)
        access |= 1ull << 13;  // link or rename across folders
    if (version >= 3)
        access |= 1ull << 14;  // truncate
    if (version >= 5)
        access |= 1ull << 15;  // device controls
    return access;
}

// The folders and files the fonts are read from: fontconfig's configuration, its caches
// and font folders, the folders of every font it knows (some are links out of those
// folders), and poppler's own data.
std::vector<std::string> ReadablePlaces()
{
    std::vector<std::string> places;
    const auto addList = [&](FcStrList* list) {
        if (!list)
            return;
        while (const FcChar8* name = FcStrListNext(list))
            places.emplace_back(reinterpret_cast<const char*>(name));
        FcStrListDone(list);
    };
    addList(FcConfigGetConfigFiles(nullptr));
    addList(FcConfigGetConfigDirs(nullptr));
    addList(FcConfigGetFontDirs(nullptr));
    addList(FcConfigGetCacheDirs(nullptr));
    for (FcSetName set : {FcSetSystem, FcSetApplication}) {
        const FcFontSet* fonts = FcConfigGetFonts(nullptr, set);
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file)
                continue;
            char real[PATH_MAX];
            if (!::realpath(reinterpret_cast<const char*>(file), real))
                continue;
            std::string folder(real);
            folder.resize(folder.rfind('/') + 1);
            if (places.empty() || places.back() != folder)
                places.push_back(std::move(folder));
        }
    }
    places.emplace_back("/usr/share/poppler");
    return places;
}

bool ConfineFiles()
{
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    if (version < 1)
        return false;
    RulesetAttributes attributes;
    attributes.handledAccessFs = HandledFileAccess(version);
    if (version >= 4)
        attributes.handledAccessNet = 3;  // TCP bind and connect: none allowed
    if (version >= 6)
        attributes.scoped = 3;  // abstract sockets and signals outside the worker
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0)
        return false;
    std::vector<std::string> places = ReadablePlaces();
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    for (const std::string& place : places) {
        const int fd = ::open(place.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            continue;  // a folder the configuration names that does not exist
        struct stat info;
        PathBeneathAttributes rule;
        rule.parentFd = fd;
        rule.allowedAccess = kAccessReadFile;
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
            rule.allowedAccess |= kAccessReadDir;
        (void)::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
        ::close(fd);
    }
    const bool confined = ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    return confined;
}

void SetOwnLimit(int resource, rlim_t value)
{
    rlimit limit{value, value};
    (void)::setrlimit(__rlimit_resource(resource), &limit);
}

}  // namespace

bool ConfineWorker(int socket)
{
    // Looked up while the files that say it can still be read.
    const Unprivileged unprivileged = FindUnprivileged();
    // Whatever else it inherited goes.
    (void)::syscall(SYS_close_range, unsigned(socket + 1), ~0u, 0u);
    SetOwnLimit(RLIMIT_CORE, 0);
    SetOwnLimit(RLIMIT_FSIZE, 0);
    // Standard error may be a regular file (the service's log): what the renderer writes
    // there is then refused (EFBIG) rather than the end of the worker.
    (void)::signal(SIGXFSZ, SIG_IGN);
    SetOwnLimit(RLIMIT_NPROC, 0);
    SetOwnLimit(RLIMIT_NOFILE, 256);
    // Its memory and most of its /proc entries become root's: no other process of its
    // user can read or trace it.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return false;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    if (!DropCapabilities(unprivileged))
        return false;
    // A change of user makes the process dumpable again where the system says so.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return false;
    g_filesConfined = ConfineFiles();
    return InstallFilter(socket);
}

bool WorkerFilesConfined()
{
    return g_filesConfined;
}

}  // namespace platform::pdf
