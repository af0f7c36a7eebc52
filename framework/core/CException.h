// The framework's exception family: thrown by value, caught by reference.
#pragma once

#include <cstdint>

#include "framework/core/CString.h"

namespace Tarvik {

// Error numbers that callers test; they keep the values the system family used.
enum : uint32_t {
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorOutOfMemory = 14,
    kErrorInvalidDrive = 15,
    kErrorNotSameDevice = 17,
    kErrorWriteProtect = 19,
    kErrorNotReady = 21,
    kErrorSharingViolation = 32,
    kErrorHandleEOF = 38,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorDirNotEmpty = 145,
    kErrorAlreadyExists = 183,
    kErrorFilenameTooLong = 206,
    kErrorFileTooLarge = 223,
    kErrorDirectory = 267,
    kErrorIoDevice = 1117,
    kErrorTimeout = 1460,
    kErrorCantResolveFilename = 1921,
};

class CException {
public:
    CException() = default;
    CException(const CException&) = default;
    CException& operator=(const CException&) = default;
    virtual ~CException();

    virtual bool IsSilent() const;
    virtual bool WantsAlert() const;
    virtual CString GetTask() const;
    virtual void GetTaskText(CString& out) const;
    virtual void SetTask(const CString& text);
    virtual CString GetError() const;
    virtual void GetErrorText(CString& out) const;
    virtual void SetError(const CString& text);
};

class CAbort : public CException {
public:
    CAbort(bool silent, bool showAlert) : silent_(silent), showAlert_(showAlert) {}
    CAbort(const CAbort&) = default;

    bool IsSilent() const override;
    bool WantsAlert() const override;
    void GetTaskText(CString& out) const override;
    void GetErrorText(CString& out) const override;

private:
    bool silent_;
    bool showAlert_;
};

class CError : public CException {
public:
    CError() = default;
    CError(bool silent, bool showAlert) : silent_(silent), showAlert_(showAlert) {}
    // The text is 7-bit: bytes from 0x80 up become '?'.
    CError(const char* errorText, bool silent, bool showAlert)
        : error_(errorText), silent_(silent), showAlert_(showAlert)
    {
    }
    CError(const CString& errorText, bool silent, bool showAlert)
        : error_(errorText), silent_(silent), showAlert_(showAlert)
    {
    }
    CError(const CError&) = default;
    ~CError() override;

    bool IsSilent() const override;
    bool WantsAlert() const override;
    void GetTaskText(CString& out) const override;
    void SetTask(const CString& text) override;
    void GetErrorText(CString& out) const override;
    void SetError(const CString& text) override;

private:
    CString task_;
    CString error_;
    bool silent_ = false;
    bool showAlert_ = true;
};

// Carries a system error number. Codes come from the errno table (MapErrno) or are
// fixed by the framework (2, 267, 38, 15...); other subsystems may pass their own
// signed codes, which are kept bit for bit.
class CSystemError : public CException {
public:
    explicit CSystemError(uint32_t code) : code_(code) {}
    explicit CSystemError(int32_t code) : code_(static_cast<uint32_t>(code)) {}
    CSystemError(const CSystemError&) = default;

    uint32_t GetCode() const { return code_; }
    void GetErrorText(CString& out) const override;

private:
    uint32_t code_;
};

// errno to the framework's error numbers, in one table.
uint32_t MapErrno(int err);
// The thread's last error: errno mapped.
uint32_t GetLastError();

void ThrowSystemError(uint32_t code);
void ThrowLastError();
void ThrowIfNull(const void* p);
void ThrowIfFailed(bool result);
void ThrowIfNoMemory(const void* p);
void ThrowCodeIfFailed(bool result, uint32_t code);

}  // namespace Tarvik
