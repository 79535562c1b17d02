// Leftovers of writers killed midway through a change of the spooler state.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace winplat {

// The process id a writer's temporary carries in its name, or 0 when `name`
// is no such temporary: ".NAME.new.PID.N" (a file being written),
// ".NAME.add.PID.N" and ".NAME.del.PID.N" (a printer folder being added or
// removed), "NAME.part-PID" (a driver file being copied in), "NAME.~PID.N"
// (a profile file being written).
pid_t LeftoverWriter(std::string_view name);

// Removes the temporaries of writers that no longer run from the folders of
// the state: the state itself, the printers and their data, the driver
// folders and the Windows directory. The caller holds the state lock
// exclusively; a temporary of a running process is left alone.
void SweepLeftovers();

}  // namespace winplat
