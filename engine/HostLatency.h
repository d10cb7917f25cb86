// The latency as the plug-in's wrappers read it, on whichever thread they read
// it: LV2's latency port after every block on the audio thread, a VST3 host's
// query on its own threads, the VST3 notice's figure on the telling thread and
// on any thread that notifies of something else. JUCE keeps its figure in a
// plain int that the telling thread writes; these read the processor's own
// atomics instead (the rule that writes them: engine/ProcessorPrepare.cpp).
#pragma once

namespace juce
{
class AudioProcessor;
}

namespace trob
{
// The latency blocks run at: the last preparation's, readable from the moment
// that preparation ends, before the host is told it.
int latencyForHost (const juce::AudioProcessor& processor) noexcept;

// The latency the host was told last: the figure a notice of a new latency
// carries, which a wrapper compares with the one it told before.
int latencyTold (const juce::AudioProcessor& processor) noexcept;
} // namespace trob
