// Entry point of the service executable.

#include "foundation/system/Environment.h"
#include "server/ServerMain.h"

int main(int argc, char** argv)
{
    // A code from the check goes straight to EndProcess, before the arguments are saved or
    // ServerMain is entered.
    if (std::optional<int> code = qmvantor::CheckCommandLine(argc, argv, stdout, stderr))
        qmvantor::EndProcess(*code);
    qmfoundation::system::SaveCommandLine(argc, argv);
    qmvantor::EndProcess(qmvantor::ServerMain());
}
