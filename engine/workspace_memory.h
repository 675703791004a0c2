// The memory of a workspace that grows with the work of its scans (the
// table of rests, the track index, the reuse points, the score bounds
// kept and their cache of blocks) and its release
// between scans: a thread that has nothing to scan gives it back, so that
// only the threads at work hold theirs, and the room its table took from
// the room shared by the threads goes to the others.
#pragma once

#include "engine/search_workspace.h"
#include "engine/walk_table_pool.h"

#include <cstddef>

// Bytes those parts hold now.
size_t workspace_growing_bytes(const search_workspace& ws);

// Frees them (never during a scan); the next scan grows them again.
void release_workspace_memory(search_workspace& ws);

// The workspace's table of rests draws its room past its own slots from
// the pool that the workspaces working at once share; the pool's limits
// bound them all together, so that one table may grow as far as one
// thread's alone.
void draw_tables_from(search_workspace& ws, walk_table_pool& pool);

// The workspace's score bounds keep windows past their own limit on bytes
// drawn from the room the workspaces working at once share, given back at
// the end of each scan: a thread that scans alone keeps what one thread
// would.
void draw_bounds_from(search_workspace& ws, bounds_room& room);

// Bytes of the room the pool's tables have drawn now.
size_t drawn_table_bytes(const walk_table_pool& pool);
