/*
 * An enabled, active executable that its owner neither starts nor deletes by default.
 */
#include "framework/process/CDocument.h"

namespace Tarvik {

CDocument::CDocument(CExecutable* owner, uint32_t id) : CExecutable(owner, id, true, true, false, false) {}

CDocument::~CDocument() = default;

}  // namespace Tarvik
