// A small service for end-to-end tests: it serves the per-user endpoint of the pipe
// name given on the command line with an echo delegate, prints "READY <socket path>"
// once clients can connect, and stops when its standard input ends. With
// "--tcp PORT COUNT" it acts as a private instance instead: it opens COUNT
// connections to localhost:PORT, serves them and ends when all of them have ended.
// "PIPE-NAME --max-connections N" sets the host's connection limit.
//
// Functions: "echo" answers its arguments; "fail" throws NCException with the
// arguments "why" and "reason"; "stats" answers the process's open descriptors and
// threads and the host's busy count; "hold" makes the file "<dir>/held-<n>" and waits
// (at most two minutes) until "<dir>/release" exists, then answers its arguments.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <string>
#include <unistd.h>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "foundation/io/NamedPipe.h"
#include "foundation/ncomm/NCHost.h"
#include "foundation/net/TcpChannel.h"

using namespace qmfoundation;

namespace {

int32_t CountEntries(const char* folder)
{
    DIR* dir = opendir(folder);
    if (!dir)
        return -1;
    int32_t count = 0;
    while (dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// The descriptors the process holds, less those onto /proc: this count's own folder, and
// the moment another thread takes while it names a new thread (it writes the name to
// /proc/self/task/N/comm), neither of them held.
int32_t CountDescriptors()
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int32_t count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        // One gone between the listing and the look was not held either.
        count += n > 0 && !std::string(target, size_t(n)).starts_with("/proc/");
    }
    closedir(dir);
    return count;
}

class EchoDelegate final : public util::QMRefCountT<ncomm::INCHost::IDelegate> {
public:
    data::IQMString* Name() override { return data::IQMString::MakeFromUTF8("EchoDelegate"); }
    void Handle(ncomm::INCHost::IRequest* request) override
    {
        std::string name = request->Name()->CString(util::UTF8::Shared());
        data::IQMMap* arguments = request->Arguments();
        if (name == "fail") {
            auto* why = dynamic_cast<data::IQMString*>(arguments->Get(data::IQMString::MakeFromUTF8("why")));
            auto* reason = dynamic_cast<data::IQMString*>(arguments->Get(data::IQMString::MakeFromUTF8("reason")));
            ncomm::NCException::Throw(why ? why : data::IQMString::Empty(), reason ? reason : data::IQMString::Empty());
        }
        if (name == "hold") {
            auto* folder = dynamic_cast<data::IQMString*>(arguments->Get(data::IQMString::MakeFromUTF8("dir")));
            const std::string dir = folder ? folder->CString(util::UTF8::Shared()) : "/nonexistent";
            const std::string held = dir + "/held-" + std::to_string(++holds_);
            if (FILE* mark = std::fopen(held.c_str(), "w"))
                std::fclose(mark);
            const std::string release = dir + "/release";
            for (int i = 0; i < 12000 && access(release.c_str(), F_OK) != 0; ++i)
                usleep(10000);
        }
        if (name == "stats") {
            Put(request, "fds", CountDescriptors());
            Put(request, "threads", CountEntries("/proc/self/task"));
            Put(request, "busy", request->Host()->BusyCount());
            return;
        }
        data::IQMMap::EntryIterator* entries = arguments->Iterator();
        data::IQMMap::Entry entry{};
        while (entries->HasNext()) {
            entries->Next(&entry);
            request->Result()->Put(entry.key, entry.value);
        }
    }

private:
    std::atomic<int> holds_{0};
    static void Put(ncomm::INCHost::IRequest* request, const char* key, int32_t value)
    {
        request->Result()->Put(data::IQMString::MakeFromUTF8(key), data::IQMNumber::MakeInt32(value));
    }
};

}  // namespace

int ServePrivate(ncomm::INCHost* host, int32_t port, int32_t count)
{
    data::IQMMutableList* channels = data::IQMMutableList::Make(count);
    for (int32_t i = 0; i < count; ++i)
        channels->Add(net::IQMTcpSocket::Make(data::IQMString::MakeFromUTF8("localhost"), port));
    host->Serve(channels);
    return 0;
}

int main(int argc, char** argv)
{
    bool tcp = argc == 4 && std::string(argv[1]) == "--tcp";
    bool limited = argc == 4 && std::string(argv[2]) == "--max-connections";
    if (argc != 2 && !tcp && !limited) {
        std::fprintf(stderr, "usage: ncomm_test_host PIPE-NAME [--max-connections N] | --tcp PORT COUNT\n");
        return 2;
    }
    base::AutoReleaseScope pool;
    try {
        QMRef<EchoDelegate> delegate(new EchoDelegate());
        ncomm::INCHost* host = ncomm::INCHost::Make(delegate.get());
        if (tcp)
            return ServePrivate(host, std::atoi(argv[2]), std::atoi(argv[3]));
        if (limited)
            host->SetConnectionLimit(std::atoi(argv[3]));
        auto* server = static_cast<io::WinPipeServer*>(io::IQMPipeServer::Make(data::IQMString::MakeFromUTF8(argv[1])));
        host->AcceptInThread(server);
        std::printf("READY %s\n", server->SocketPath()->CString(util::UTF8::Shared()));
        std::fflush(stdout);
        char buffer[64];
        while (read(0, buffer, sizeof buffer) > 0) {}
        server->Close();
        host->WaitIdle();
        return 0;
    } catch (base::IQMException& e) {
        std::fprintf(stderr, "FAILED %s\n", e.Message()->CString(util::UTF8::Shared()));
        return 66;
    }
}
