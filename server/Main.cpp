// Entry point of the service executable.

#include "foundation/system/Environment.h"
#include "server/ServerMain.h"

int main(int argc, char** argv)
{
    qmfoundation::system::SaveCommandLine(argc, argv);
    qmvantor::EndProcess(qmvantor::ServerMain());
}
