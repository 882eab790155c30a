#pragma once

namespace engine {

// Keeps the memory a frame allocates and frees for the next frame. The software renderer
// allocates its per-frame bins and upload buffers through malloc and frees them when the
// frame is done; glibc gives the top of the heap back to the kernel whenever more than
// 128 KB lie free there (and maps larger blocks on their own), so every frame would fault
// the same pages in again, on the thread that builds the frame. Called when the director
// gets its view; once per process, later calls do nothing.
void keepFrameMemory();

}  // namespace engine
