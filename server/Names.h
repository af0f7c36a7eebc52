#pragma once

// The service's function names, argument and result keys and error names: interned
// literals made by static initialisers before main runs, never freed. Keys are spelt
// as clients expect them ("propeties" included).

#include "foundation/data/String.h"

namespace qmvantor::names {

using qmfoundation::data::IQMString;

// The name the service registers with the libraries and logs under.
inline constexpr const char* kApplicationName = "KalvenorLx3";

// Function names.
extern IQMString* const kCreateThumbnail;
extern IQMString* const kCreatePageThumbnails;
extern IQMString* const kGetMainPacket;
extern IQMString* const kUpdateMainPacket;
extern IQMString* const kParseRawXMP;
extern IQMString* const kParseRefs;
extern IQMString* const kUpdateRefs;
extern IQMString* const kWatermark;
extern IQMString* const kApplyFilters;

// Argument keys.
extern IQMString* const kFilePath;
extern IQMString* const kExt;
extern IQMString* const kMimeType;
extern IQMString* const kSizes;
extern IQMString* const kQuality;
extern IQMString* const kBasicXMP;
extern IQMString* const kXMP;
extern IQMString* const kOldLinks;
extern IQMString* const kNewLinks;

// Result keys ("kMimeType" and "kXMP" serve both ways).
extern IQMString* const kThumbnails;
extern IQMString* const kFormat;
extern IQMString* const kWidth;
extern IQMString* const kHeight;
extern IQMString* const kData;
extern IQMString* const kPageCount;
extern IQMString* const kNamespaces;
extern IQMString* const kPropeties;
extern IQMString* const kXPath;
extern IQMString* const kValue;
extern IQMString* const kWriteCapability;
extern IQMString* const kIsCameraRaw;
extern IQMString* const kLink;
extern IQMString* const kFileReadOnly;
extern IQMString* const kReplacedCount;
// A page of "createPageThumbnails" that could not be drawn: in place of its thumbnail.
extern IQMString* const kErrReason;
extern IQMString* const kErrWhy;

// Error names.
extern IQMString* const kBadRequest;
extern IQMString* const kXMPError;
extern IQMString* const kXMPBadXML;
extern IQMString* const kNoThumb;

}  // namespace qmvantor::names
