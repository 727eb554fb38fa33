// Counts calls of the global operator new in this test program.
#pragma once

#include <cstddef>

namespace alloc_counter {

// Number of operator new calls so far (all threads).
std::size_t Count();

}  // namespace alloc_counter
