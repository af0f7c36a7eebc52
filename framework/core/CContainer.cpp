#include "framework/core/CStream.h"

#include <cstring>

#include "framework/core/CException.h"

namespace Tarvik {

void CContainer::ThrowEndOfData() {
  throw CError("$$$/Tarvik/Container/Error/EndOfData=The end of data was reached while reading from a container.", false,
               true);
}

void CContainer::Read(void* buffer, uint32_t count) {
  if (count == 0) return;
  if (position > length || count > length - position) ThrowEndOfData();
  DoRead(buffer, count);
  position += count;
}

void CContainer::Write(const void* buffer, uint32_t count) {
  if (count == 0) return;
  DoWrite(buffer, count);
  position += count;
  if (position > length) length = position;
}

// Negative counts move back; the sum wraps as unsigned and a result beyond the
// length is refused like any other.
void CContainer::Skip(int64_t count) { SetPosition(position + static_cast<uint64_t>(count)); }

void CContainer::SkipExtending(int64_t count) { SetPositionExtending(position + static_cast<uint64_t>(count)); }

void CContainer::SetLength(uint64_t newLength) {
  if (newLength == length) return;
  DoSetLength(newLength);
  length = newLength;
  if (position > length) position = length;
}

void CContainer::SetPosition(uint64_t newPosition) {
  if (newPosition == position) return;
  if (newPosition > length) ThrowEndOfData();
  DoSetPosition(newPosition);
  position = newPosition;
}

void CContainer::SetPositionExtending(uint64_t newPosition) {
  if (newPosition == position) return;
  if (newPosition > length) SetLength(newPosition);
  DoSetPosition(newPosition);
  position = newPosition;
}

// Block storage is 32-bit: a length beyond it is refused as out of memory instead
// of being cut to its low 32 bits.
void CBlockContainerBase::BlockSetLength(CBlock& block, uint64_t newLength) {
  if (newLength > UINT32_MAX) throw CSystemError(static_cast<uint32_t>(kErrorOutOfMemory));
  block.SetSize(static_cast<uint32_t>(newLength), true);
}

void CBlockContainerBase::BlockRead(const CBlock& block, void* buffer, uint32_t count) const {
  if (position + count > block.GetSize()) ThrowEndOfData();
  std::memcpy(buffer, block.GetData() + position, count);
}

void CBlockContainerBase::BlockWrite(CBlock& block, const void* buffer, uint32_t count) {
  uint64_t end = position + count;
  if (end > UINT32_MAX) throw CSystemError(static_cast<uint32_t>(kErrorOutOfMemory));
  if (end > block.GetSize()) block.SetSize(static_cast<uint32_t>(end), true);
  std::memcpy(block.GetData() + position, buffer, count);
}

CMemoryContainer::~CMemoryContainer() = default;
void CMemoryContainer::DoSetLength(uint64_t newLength) { BlockSetLength(m_block, newLength); }
void CMemoryContainer::DoSetPosition(uint64_t) {}
void CMemoryContainer::DoRead(void* buffer, uint32_t count) { BlockRead(m_block, buffer, count); }
void CMemoryContainer::DoWrite(const void* buffer, uint32_t count) { BlockWrite(m_block, buffer, count); }

CBlockContainer::CBlockContainer(CBlock& block) : m_block(block) { length = block.GetSize(); }
CBlockContainer::~CBlockContainer() = default;
void CBlockContainer::DoSetLength(uint64_t newLength) { BlockSetLength(m_block, newLength); }
void CBlockContainer::DoSetPosition(uint64_t) {}
void CBlockContainer::DoRead(void* buffer, uint32_t count) { BlockRead(m_block, buffer, count); }
void CBlockContainer::DoWrite(const void* buffer, uint32_t count) { BlockWrite(m_block, buffer, count); }

}  // namespace Tarvik
