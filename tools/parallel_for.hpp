// Work spread over the processors, by one pool of threads kept for the run.
#ifndef TRENDSPLIT_TOOLS_PARALLEL_FOR_HPP
#define TRENDSPLIT_TOOLS_PARALLEL_FOR_HPP

#include <cstddef>
#include <functional>

// Calls work(k) once for every k in 0 .. count - 1, on the pool's threads
// (started once, one fewer than there are processors; fewer if memory is
// short) and the calling thread. Items are taken in ascending order as
// threads become free. The first exception that work throws stops the
// taking of items; once every thread has left the work, it is thrown again
// here. A call made while the pool is busy (from work itself, or from
// another thread) runs its items on the calling thread alone.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work);

#endif
