// Files, folders and volumes. Paths are full UTF-8 paths with "/" as the only
// separator; a folder's path ends with "/", a file's does not. Every file-system
// failure throws CSystemError with the errno mapped through the framework's table,
// or the fixed codes: 2 (no such file), 267 (no such folder), 38 (read at the end).
#pragma once

#include <cstdint>
#include <memory>

#include "framework/core/CStream.h"
#include "framework/core/CString.h"

namespace Tarvik {

class CDirectory;
class CVolume;

class CVolEntry {
public:
    CVolEntry() = default;
    explicit CVolEntry(const CString& path) : path_(path) {}
    CVolEntry(const CVolEntry&) = default;
    CVolEntry& operator=(const CVolEntry&) = default;
    virtual ~CVolEntry();

    virtual bool Exists() const;
    bool EntryExists() const { return Exists(); }
    virtual bool IsFile() const;
    virtual bool IsDirectory() const;
    virtual void GetPath(CString& out) const;
    CString GetPath() const { return path_; }
    virtual void GetName(CString& out) const;
    virtual void GetBaseName(CString& out) const;
    virtual void GetExtension(CString& out) const;
    virtual uint32_t GetExtensionCode() const;
    virtual void GetDisplayName(CString& out) const;
    virtual void GetDisplayPath(CString& out) const;
    virtual int GetDepth() const;
    virtual void GetParentDirectory(CDirectory& out) const;
    virtual int GetParentEntry(CVolEntry& out) const;
    // FILETIME values: 100 ns units since 1601-01-01 UTC; all 0 when unreadable.
    virtual void GetTimes(uint64_t* creation, uint64_t* modification, uint64_t* access) const;
    virtual uint64_t GetCreationTime() const;
    virtual uint64_t GetModificationTime() const;
    virtual uint64_t GetAccessTime() const;
    virtual void Delete();

protected:
    bool PathExists(bool* isDirectory) const;

    CString path_;
};

class CFile : public CVolEntry {
public:
    CFile() = default;
    CFile(const CVolEntry& entry) : CVolEntry(entry) {}
    CFile(const CDirectory& folder, const CString& name, bool create);
    explicit CFile(const CString& path);

    bool Exists() const override { return IsFile(); }
    bool IsFile() const override;
    bool IsDirectory() const override { return false; }

    // Never throws for a missing file; with create, makes the missing folders and the file.
    static bool TryGetFromPath(const CString& path, CFile& out, bool create);
};

class CDirectory : public CVolEntry {
public:
    enum Kind : int {
        kSystem = 1,
        kTemporary = 4,
        kWindows = 10,
        kApplicationData = 11,
        kProgramFiles = 12,
        kCommonFiles = 13,
    };

    CDirectory() = default;
    CDirectory(const CDirectory&) = default;
    CDirectory& operator=(const CDirectory&) = default;
    explicit CDirectory(int kind);
    CDirectory(const CDirectory& folder, const CString& name, bool create);
    explicit CDirectory(const CString& path);
    CDirectory(const CVolEntry& entry, int levels);
    // The temporary folder when it lies on the volume, else the volume's root, for
    // kinds 2 to 4; kinds 1, 10 and 11 as by kind; any other the current folder.
    CDirectory(const CVolume& volume, int kind);

    bool Exists() const override { return IsDirectory(); }
    bool IsFile() const override { return false; }
    bool IsDirectory() const override;
    virtual bool IsRoot() const;

    static bool HasSubdirectory(const CDirectory& folder, const CString& name);
    static bool TryGetFile(const CDirectory& folder, const CString& name, CFile& out, bool create);
    static bool TryGetSubdirectory(const CDirectory& folder, const CString& name, CDirectory& out, bool create);
    static bool TryGetFromPath(const CString& path, CDirectory& out, bool create);

private:
    friend class CVolEntry;
    static CDirectory FromPath(const CString& path);
};

// An open file. There are no share modes on this platform: other openers are not
// kept out. Modes: 1 reads and writes, any other reads.
class CFilePort {
public:
    CFilePort() = default;
    CFilePort(const CVolEntry& entry, int mode);
    CFilePort(const CFilePort&) = delete;
    CFilePort& operator=(const CFilePort&) = delete;
    virtual ~CFilePort();

    virtual bool IsOpen() const { return fd_ >= 0; }
    virtual void Open(const CVolEntry& entry, int mode);
    virtual void Close();
    virtual uint64_t GetSize();
    virtual void SetSize(uint64_t size);
    virtual uint64_t GetPosition();
    virtual void SetReadPosition(uint64_t position);
    virtual void SetWritePosition(uint64_t position);
    virtual void MoveReadPosition(int64_t delta);
    virtual void MoveWritePosition(int64_t delta);
    virtual void Write(const void* buffer, uint32_t count);
    virtual void WriteAt(const void* buffer, uint32_t count, uint64_t position);
    virtual void WriteAtOffset(const void* buffer, uint32_t count, int64_t offset);
    // Answers the bytes read: fewer than asked is accepted, none throws 38.
    virtual uint32_t Read(void* buffer, uint32_t count);
    virtual uint32_t ReadAt(void* buffer, uint32_t count, uint64_t position);
    virtual uint32_t ReadAtOffset(void* buffer, uint32_t count, int64_t offset);

private:
    int fd_ = -1;
};

class CFileContainer : public CContainer {
public:
    explicit CFileContainer(CFilePort* port);
    CFileContainer(const CVolEntry& entry, int mode);
    ~CFileContainer() override;

protected:
    void DoSetLength(uint64_t newLength) override;
    void DoSetPosition(uint64_t newPosition) override;
    void DoRead(void* buffer, uint32_t count) override;
    void DoWrite(const void* buffer, uint32_t count) override;

private:
    void Begin();

    // Set when the container opened the file itself; a port handed in stays its giver's.
    std::unique_ptr<CFilePort> ownedPort_;
    CFilePort* port_;
};

// A mounted file system, named by its mount point.
class CVolume {
public:
    enum DriveType : uint32_t { kNoRoot = 1, kRemovable = 2, kFixed = 3, kRemote = 4, kCDROM = 5, kRAMDisk = 6 };

    explicit CVolume(const CVolEntry& entry);
    // Kind 1: the index-th volume of the mount table (CSystemError 15 past the end);
    // kind 2: the volume of the system folder; any other: that of the current folder.
    CVolume(int kind, uint32_t index);
    virtual ~CVolume();

    virtual bool IsAvailable() const;
    virtual bool IsFixed() const;
    virtual bool IsRemovable() const;
    virtual bool IsFloppy() const;
    virtual bool IsCDROM() const;
    virtual bool IsRemote() const;
    virtual bool IsOpticalDisc() const;
    virtual uint64_t GetTotalBytes() const;
    virtual uint64_t GetFreeBytes() const;
    virtual CString GetLabel() const;
    virtual void GetLabelText(CString& out) const;
    virtual void GetRootDirectory(CDirectory& out) const;
    virtual void GetRootEntry(CVolEntry& out) const;
    virtual uint32_t GetAttributes() const;
    virtual uint32_t GetDriveType() const;
    // Cluster counts are 64-bit here; all four 0 when the query fails.
    virtual void GetDiskFreeSpace(uint32_t& sectorsPerCluster, uint32_t& bytesPerSector, uint64_t& freeClusters,
                                  uint64_t& totalClusters) const;

    const CString& GetRootPath() const { return root_; }

private:
    CString root_;
    CString device_;
    CString fsType_;
};

uint32_t CountLogicalDrives();

// Path functions. The root is "/" for an absolute path.
void SplitPath(const CString& path, CString* root, CString* folder, CString* baseName, CString* extension);
bool GetParentPath(const CString& path, CString& parent);
int GetAncestorPath(const CString& path, int levels, CString& out);
void AddTrailingSeparator(CString& path);
void RemoveTrailingSeparator(CString& path);
bool SamePath(const CString& a, const CString& b);

}  // namespace Tarvik
