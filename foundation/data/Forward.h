#pragma once

// Declarations of the value types alone, for headers that only pass them by pointer.

namespace qmfoundation::data {
class IQMData;
class IQMMutableData;
class IQMList;
class IQMMutableList;
class IQMMap;
class IQMMutableMap;
class IQMNumber;
class IQMString;
class IQMMutableString;
}  // namespace qmfoundation::data
