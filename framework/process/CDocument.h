// The framework's document object: an executable that owns the document's windows and
// stops with them. A document window asks its document to stop when it is closed, so
// closing the last view of a document ends the document rather than just the window.
#pragma once

#include <cstdint>

#include "framework/process/CExecutable.h"

namespace Tarvik {

class CDocument : public CExecutable {
public:
    explicit CDocument(CExecutable* owner, uint32_t id = 0);
    ~CDocument() override;
};

}  // namespace Tarvik
