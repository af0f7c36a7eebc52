// The worker process's side of PageWorker: it takes its own limits, then opens and draws
// what the service asks, one page at a time.

#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>
#include <qpdf/QPDF.hh>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/pdf/PageWorker.h"
#include "platform/pdf/PageWorkerWire.h"

namespace platform::pdf {

namespace {

volatile sig_atomic_t g_allocationFailed = 0;

// System calls the worker is refused (EPERM): nothing it does to draw a page needs them.
// It may read files (fonts the page names but does not embed, fontconfig's configuration),
// but not write, create, remove or rename them; it may not make sockets, start programs or
// processes, signal or trace other processes, raise its own limits, or make new memory files.
const int kRefused[] = {SYS_socket,
                        SYS_socketpair,
                        SYS_connect,
                        SYS_bind,
                        SYS_listen,
                        SYS_accept,
                        SYS_accept4,
                        SYS_fork,
                        SYS_vfork,
                        SYS_clone,
                        SYS_clone3,
                        SYS_execve,
                        SYS_execveat,
                        SYS_kill,
                        SYS_ptrace,
                        SYS_process_vm_readv,
                        SYS_process_vm_writev,
                        SYS_creat,
                        SYS_mkdir,
                        SYS_mkdirat,
                        SYS_rmdir,
                        SYS_unlink,
                        SYS_unlinkat,
                        SYS_rename,
                        SYS_renameat,
                        SYS_renameat2,
                        SYS_link,
                        SYS_linkat,
                        SYS_symlink,
                        SYS_symlinkat,
                        SYS_chmod,
                        SYS_fchmod,
                        SYS_fchmodat,
                        SYS_chown,
                        SYS_fchown,
                        SYS_lchown,
                        SYS_fchownat,
                        SYS_truncate,
                        SYS_ftruncate,
                        SYS_mknod,
                        SYS_mknodat,
                        SYS_memfd_create,
                        SYS_setrlimit,
                        SYS_prlimit64,
                        SYS_mount,
                        SYS_umount2,
                        SYS_chroot,
                        SYS_pivot_root,
                        SYS_unshare,
                        SYS_setns,
                        SYS_name_to_handle_at,
                        SYS_open_by_handle_at,
                        SYS_io_uring_setup,
                        SYS_bpf,
                        SYS_perf_event_open,
                        SYS_userfaultfd,
                        SYS_openat2,
                        SYS_utime,
                        SYS_utimes,
                        SYS_utimensat,
                        SYS_futimesat,
                        SYS_setxattr,
                        SYS_lsetxattr,
                        SYS_fsetxattr,
                        SYS_removexattr,
                        SYS_lremovexattr,
                        SYS_fremovexattr,
                        SYS_fallocate,
                        SYS_pidfd_open,
                        SYS_pidfd_getfd,
                        SYS_kexec_load,
                        SYS_init_module,
                        SYS_finit_module,
                        SYS_reboot,
                        SYS_swapon,
                        SYS_swapoff,
                        SYS_acct,
                        SYS_quotactl,
                        SYS_setuid,
                        SYS_setgid,
                        SYS_setreuid,
                        SYS_setregid,
                        SYS_setresuid,
                        SYS_setresgid,
                        SYS_setgroups};

// Open flags that would write or make a file.
constexpr uint32_t kWritingFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | __O_TMPFILE;

bool Filter()
{
    std::vector<sock_filter> program;
    const auto add = [&](sock_filter instruction) { program.push_back(instruction); };
    const uint32_t refuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    // The x32 numbers reach the same calls by other numbers.
    add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1));
    add(BPF_STMT(BPF_RET | BPF_K, refuse));
    for (int call : kRefused) {
        add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(call), 0, 1));
        add(BPF_STMT(BPF_RET | BPF_K, refuse));
    }
    // open(path, flags) and openat(dir, path, flags): reading only.
    for (auto [call, argument] : {std::pair<int, int>{SYS_open, 1}, {SYS_openat, 2}}) {
        add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(call), 0, 4));
        add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, uint32_t(offsetof(seccomp_data, args) + size_t(argument) * 8)));
        add(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kWritingFlags, 0, 1));
        add(BPF_STMT(BPF_RET | BPF_K, refuse));
        add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

void Limit(int resource, rlim_t value)
{
    rlimit limit{value, value};
    (void)::setrlimit(__rlimit_resource(resource), &limit);
}

// Takes what the worker may do down to drawing: no core files, no file written, no
// process started, no new privileges, and the filter above.
bool Confine(int socket)
{
    // Whatever else it inherited goes.
    (void)::syscall(SYS_close_range, unsigned(socket + 1), ~0u, 0u);
    Limit(RLIMIT_CORE, 0);
    Limit(RLIMIT_FSIZE, 0);
    Limit(RLIMIT_NPROC, 0);
    Limit(RLIMIT_NOFILE, 256);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return Filter();
}

struct Opened {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};
    std::unique_ptr<Document> document;

    ~Opened() { Close(); }
    void Close()
    {
        document.reset();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // Whether the document open is the one of info: the same file, and for a fresh open
    // (another request's) also unchanged since. Within a request the document stays what
    // was opened, and a file cut meanwhile is found by the document itself.
    bool Same(const struct stat& info, bool fresh) const
    {
        return document && info.st_dev == device && info.st_ino == inode &&
               (!fresh || (info.st_size == size && info.st_ctim.tv_sec == changed.tv_sec &&
                           info.st_ctim.tv_nsec == changed.tv_nsec));
    }
};

int32_t CodeOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PdfError& e) {
        return e.Code();
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    } catch (...) {
        return kErrDamaged;
    }
}

// The page (the document of fd, opened again only when it is another file).
void AnswerPage(Opened& opened, int fd, const wire::Ask& ask, wire::Answer& answer)
{
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        answer.code = kErrOpenFile;
        return;
    }
    if (opened.Same(info, ask.fresh != 0)) {
        ::close(fd);
    } else {
        opened.Close();
        opened.fd = fd;
        opened.device = info.st_dev;
        opened.inode = info.st_ino;
        opened.size = info.st_size;
        opened.changed = info.st_ctim;
        opened.document = std::make_unique<Document>("/proc/self/fd/" + std::to_string(fd));
    }
    answer.pageCount = opened.document->PageCount();
    if (ask.index >= 0) {
        PageRef page(*opened.document, ask.index);
        const FixedRect device = TransformRect(page.Matrix(), page.Box());
        answer.width = PagePixelExtent(int64_t(device.right) - device.left);
        answer.height = PagePixelExtent(int64_t(device.top) - device.bottom);
    }
}

// Closes a descriptor the worker was handed, however its answer ends.
struct DescriptorCloser {
    int fd;
    ~DescriptorCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads the document's structure as the structure roads do (recovery on, warnings kept
// quiet). That it ended is the answer: how it ended is for those roads to find, their own
// reading then taking no longer than this one did.
void AnswerStructure(int fd, wire::Answer& answer)
{
    const DescriptorCloser closer{fd};
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        answer.code = kErrOpenFile;
        return;
    }
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(true);
        pdf.processFile(("/proc/self/fd/" + std::to_string(fd)).c_str());
    } catch (const std::bad_alloc&) {
        answer.code = kErrNoMemory;
    } catch (const std::exception&) {
    }
}

void AnswerDraw(Opened& opened, int fd, const wire::Ask& ask, int fault)
{
    const DescriptorCloser closer{fd};
    if (!opened.document)
        Raise(kErrOpenFile);
    if (ask.index == fault)
        __builtin_trap();  // the tests' way to make a worker crash (an illegal instruction)
    const uint64_t bytes = uint64_t(ask.width) * ask.height * 4;
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0 || uint64_t(info.st_size) < bytes || bytes == 0)
        Raise(kErrTooLarge);
    PageRef page(*opened.document, ask.index);
    void* mapped = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        Raise(kErrNoMemory);
    struct Unmap {
        void* at;
        size_t size;
        ~Unmap() { ::munmap(at, size); }
    } unmap{mapped, size_t(bytes)};
    SetDrawTimeLimit(ask.seconds);
    const FixedRect destination{0, Fixed(int64_t(ask.height) << 16), Fixed(int64_t(ask.width) << 16), 0};
    page.DrawBGRA(destination, static_cast<uint8_t*>(mapped), size_t(ask.width) * 4);
}

// What the renderer does when an allocation fails is often to give up (abort) or to go on
// with what it did not get (a fault): the page is then told as out of its memory, in the
// answer to the ask being served, before the signal ends the worker. Without a failed
// allocation the worker just dies, and its page is damaged.
volatile sig_atomic_t g_answerSocket = -1;
volatile sig_atomic_t g_answering = 0;  // the sequence of the ask being served

void EndAfterAllocationFailure(int)
{
    if (g_allocationFailed && g_answerSocket >= 0) {
        wire::Answer answer;
        answer.code = kErrNoMemory;
        answer.sequence = uint32_t(g_answering);
        (void)wire::Send(g_answerSocket, &answer, sizeof answer, -1);
        g_answerSocket = -1;
    }
    // Handled once (SA_RESETHAND): on return the signal ends the worker as it would have.
}

void TellAllocationFailuresAtEnd(int socket)
{
    g_answerSocket = socket;
    struct sigaction action {};
    action.sa_handler = EndAfterAllocationFailure;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS})
        (void)::sigaction(signal, &action, nullptr);
}

}  // namespace

void EndWorker(int code)
{
    ::_exit(code);
}

void NoteAllocationFailure()
{
    g_allocationFailed = 1;
}

int RunPageWorker(int socket)
{
    int fault = -2;
    if (const char* text = std::getenv("KALVENOR_PDF_WORKER_FAULT"))
        fault = std::atoi(text);
    // What a page would otherwise load behind the filter: the library and the fonts'
    // configuration.
    if (!StartThread())
        return 1;
    FcInit();
    TellAllocationFailuresAtEnd(socket);
    if (!Confine(socket))
        return 1;
    wire::Answer ready;
    if (!wire::Send(socket, &ready, sizeof ready, -1))
        return 1;
    Opened opened;
    for (;;) {
        wire::Ask ask;
        int fd = -1;
        const ssize_t got = wire::Receive(socket, &ask, sizeof ask, &fd);
        if (got <= 0)
            return 0;  // the service is gone
        wire::Answer answer;
        g_allocationFailed = 0;
        if (got == ssize_t(sizeof ask))
            answer.sequence = ask.sequence;
        g_answering = sig_atomic_t(answer.sequence);
        if (got != ssize_t(sizeof ask) || ask.magic != wire::kMagic) {
            if (fd >= 0)
                ::close(fd);
            answer.code = kErrDamaged;
        } else {
            try {
                if (ask.kind == wire::kPage)
                    AnswerPage(opened, fd, ask, answer);
                else if (ask.kind == wire::kDraw)
                    AnswerDraw(opened, fd, ask, fault);
                else if (ask.kind == wire::kStructure)
                    AnswerStructure(fd, answer);
                else
                    answer.code = kErrDamaged;
            } catch (...) {
                answer.code = CodeOf(std::current_exception());
                // A document that failed to open is not kept.
                if (ask.kind == wire::kPage && answer.code != kErrBadPage)
                    opened.Close();
            }
        }
        if (g_allocationFailed && (answer.code == kErrNone || ask.kind != wire::kPage)) {
            answer.code = kErrNoMemory;
            // What the document left behind may be cut short as well.
            opened.Close();
        }
        if (!wire::Send(socket, &answer, sizeof answer, -1))
            return 0;
    }
}

}  // namespace platform::pdf
