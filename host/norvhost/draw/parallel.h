// Spreading a picture over threads, as a multi-threaded host does.
#pragma once

#include <functional>

namespace norv::tool {

// The number of threads the machine runs at once (at least 1).
int MachineThreads();

// Calls draw(i) once for every i from 0 to count - 1, on up to `threads` threads: the calling
// thread and threads - 1 more. Each thread takes the next index as soon as it has finished the
// last, so uneven work spreads evenly; which thread does which index is left to chance, so the work
// for each index must not depend on it. If a thread cannot be started the others do its share. And
// it calls finish(i) for every i in order on the calling thread, each as soon as draw(i) has
// returned: the calling thread finishes the next item whenever it is drawn and draws items of its
// own while it waits. On one thread this is draw(0), finish(0), draw(1), finish(1), ... The first
// exception thrown by any call stops the work and is rethrown here once every thread has ended.
void DrawThenFinishInOrder(int threads, int count, const std::function<void(int)>& draw,
                           const std::function<void(int)>& finish);

}  // namespace norv::tool
