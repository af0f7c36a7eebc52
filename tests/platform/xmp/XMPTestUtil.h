// Shared helpers of the XMP tests: a scratch folder and running the independent tools.
#pragma once

#include <string>

namespace kvxmp_test {

// A fresh folder under the build tree, removed at destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command; answers its exit status and puts its standard output into out.
int RunTool(const std::string& command, std::string* out = nullptr);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Single-quotes a string for the shell.
std::string Quote(const std::string& s);
// The processor time the calling thread has used, in seconds: bounds of work hold
// whatever the machine's load.
double ThreadSeconds();

}  // namespace kvxmp_test
