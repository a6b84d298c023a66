#pragma once

namespace brivel::app {

/// Sets how the process's allocator keeps memory, once, at the start of main() before any thread
/// starts. A process setting: it holds for every thread of the app, the agent's included.
///
/// With glibc, each thread that allocates while another holds an arena's lock gets an arena of
/// its own, up to eight per core; memory freed in an arena stays with it. Ten open transcripts
/// with the threads that read their histories left some 20 MB freed but kept in such arenas
/// (the chat host benchmark's ten sessions: 154 MB at its peak, 133 MB with eight arenas), so the
/// app caps them at eight. Elsewhere nothing is set.
///
/// glibc's threshold for mapping a block is left to its own rule (it rises to the largest mapped
/// block freed). Fixed at 2 MB, the decoder's passing images of several megabytes were mapped
/// and faulted in afresh for each decode: JPEG decodes took half as long again (the chat media
/// benchmark) for 5 to 10 MB less at the chat host benchmark's peak. Decoded images keep their
/// pixels in pages of their own instead (platform::PageBuffer), so the decoder's arena holds only
/// its passing images, reused from one decode to the next.
void tuneAllocator();

}  // namespace brivel::app
