// A journal of the temporary names that we make in other people's folders (links
// beside a file, the temporary file of a safe update, private folders), kept in the
// per-user runtime folder, so that a start after a crash removes what it left.
//
// One journal file per process, locked (flock) for the life of the process: a journal
// whose lock can be taken belongs to a process that has ended. A name is recorded
// before it is made and forgotten once it is gone. A sweep removes a name only while
// it is still what we made: the inode that was recorded, or, where the inode could not
// be known in advance, a file or folder that belongs to us.
//
// Threading: every call may come from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace platform::os {

enum class TempKind : char {
    File = 'f',    // a file or a link: removed alone
    Folder = 'd',  // a private folder: its entries and then itself
};

// Sweeps the journals of ended processes in folder (made 0700 when missing), then
// starts this process's journal there. Answers 0 or errno; without a journal, names
// are not recorded. A second start ends the first journal.
[[nodiscard]] int StartTempJournal(const std::string& folder);
// Ends this process's journal and removes its file (a clean exit; tests).
void StopTempJournal();
// Removes what the journals of ended processes in folder name, and those journals.
// Answers how many names it removed.
int SweepTempJournals(const std::string& folder);

// Records a name before it is made; dev and ino are the inode it will name (0 and 0
// when that is not known yet). Answers the record's number, 0 when there is no journal.
uint64_t RecordTempName(TempKind kind, const std::string& path, dev_t dev = 0, ino_t ino = 0);
// The recorded name is gone (removed, or renamed into its place). 0 is ignored.
void ForgetTempName(uint64_t record);

}  // namespace platform::os
