/*
 * Makes a uniquely named directory under the system's temporary folder, lets a test fill it, and
 * deletes the tree in its destructor.
 */
#pragma once
// A private folder for one test, removed with its contents afterwards.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pluginhost_testing {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-pluginhost-XXXXXX").string();
        // mkdtemp replaces the X's in place. On failure path is empty.
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder()
    {
        // The error code keeps the destructor from throwing when removal fails.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string File(const std::string& name, const std::string& contents = "x") const
    {
        std::string p = path + "/" + name;
        // The temporary stream closes with this statement, so the contents are readable on return.
        std::ofstream(p, std::ios::binary) << contents;
        return p;
    }
    std::string Folder(const std::string& name) const
    {
        std::string p = path + "/" + name;
        std::filesystem::create_directories(p);
        return p;
    }
    std::string path;
};

}  // namespace pluginhost_testing
