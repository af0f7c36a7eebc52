#pragma once
// What a document is checked for around its opening by poppler, which would otherwise take
// seconds and gigabytes over a few hostile bytes, or call a damaged document empty.

class PDFDoc;

namespace platform::pdf {

// Whether every cross-reference table of the open file fd lists no more entries than the
// file has bytes for (20 an entry); true when the file cannot be read here either.
bool CrossReferenceTablesFit(int fd);

// Whether the opened document lost its pages: none opened, though its page tree claims some
// (kids that lead back to an ancestor).
bool PagesLost(PDFDoc* doc);

}  // namespace platform::pdf
