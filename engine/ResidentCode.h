// Maps the processor's machine code into the process before the audio thread
// runs it. A code page the process has not yet executed costs a page fault the
// first time it runs, so without this the first block after a preparation
// (and the first block of a new oversampling order or macro chain) waits on
// the kernel while later blocks do not.
#pragma once

namespace trob
{
// Reads one byte of every page of the read-only segments (code and constants)
// of the binary holding the processor and of the C and maths libraries it
// calls into. Cheap once the pages are in: a few thousand reads. Call it off
// the audio thread, from the preparation.
void mapProcessorCodeResident() noexcept;
} // namespace trob
