// Preset-load glides: just before a load every user parameter's plain value is
// noted; right after it, each changed continuous parameter glides from its old
// value to the preset's over 180 ms (ease-out cubic), written without a
// gesture. Two-state and choice parameters take their new value at once: a
// glide through the middle would flip them half-way.
#include "editor/PluginEditor.h"

#include "store/PresetManager.h"
#include "look/UiClock.h"

namespace
{
constexpr juce::int32 kGlideMs = 180;
constexpr float kSmallestChange = 1.0e-6f;

bool isTwoStateOrChoice (const juce::RangedAudioParameter& p)
{
    return p.isBoolean() || dynamic_cast<const juce::AudioParameterChoice*> (&p) != nullptr || p.getNumSteps() == 2;
}

// Glide steps are not user changes: the store must not take them for an
// edit of the loaded preset. Changes made before the step are handed to the
// store first, so a real edit still counts.
class GlideWriteScope
{
public:
    GlideWriteScope (juce::AudioProcessorValueTreeState& treeToUse, PresetManager* storeToUse)
        : tree (treeToUse), store (storeToUse)
    {
        if (store == nullptr)
            return;
        flushToTree();
        wasLoading = store->isLoading;
        store->isLoading = true;
    }

    ~GlideWriteScope()
    {
        if (store == nullptr)
            return;
        flushToTree();
        store->isLoading = wasLoading;
    }

private:
    // The tree takes parameter values on its own timer; copyState hands them over now.
    void flushToTree() { juce::ignoreUnused (tree.copyState()); }

    juce::AudioProcessorValueTreeState& tree;
    PresetManager* store;
    bool wasLoading = false;
};
} // namespace

void GainAudioProcessorEditor::takeGlideSnapshot()
{
    glideSnapshot.clear();
    for (const auto& id : GainAudioProcessor::userMacroIds())
        if (auto* value = processor.apvts.getRawParameterValue (id))
            glideSnapshot[id] = value->load();
}

void GainAudioProcessorEditor::startParamGlides()
{
    if (! glideSnapshot.empty())
    {
        const auto now = trob::nowMs();
        for (const auto& [id, old] : glideSnapshot)
        {
            auto* param = processor.apvts.getParameter (id);
            auto* value = processor.apvts.getRawParameterValue (id);
            if (param == nullptr || value == nullptr)
                continue;
            const float cur = value->load();
            if (std::abs (cur - old) < kSmallestChange)
                continue;

            paramGlides.erase (std::remove_if (paramGlides.begin(), paramGlides.end(),
                                               [&id = id] (const ParamGlide& g) { return g.paramId == id; }),
                               paramGlides.end());
            // The load has already set it; a later glide would only pull it back.
            if (isTwoStateOrChoice (*param))
                continue;
            paramGlides.push_back ({ id, old, cur, now, kGlideMs });
        }
        glideSnapshot.clear();
        advanceParamGlides();
    }

    if (presetBrowser != nullptr)
        presetBrowser->refresh();
    repaint();
}

void GainAudioProcessorEditor::advanceParamGlides()
{
    if (paramGlides.empty())
        return;

    // A 64-bit clock: a glide never sticks when a 32-bit millisecond counter would wrap.
    const auto now = trob::nowMs();
    const GlideWriteScope scope (processor.apvts, processor.presetManager.get());

    for (size_t i = 0; i < paramGlides.size();)
    {
        const auto& glide = paramGlides[i];
        const float t = juce::jlimit (0.0f, 1.0f,
                                      static_cast<float> (now - glide.startMs) / static_cast<float> (glide.durationMs));
        if (auto* param = processor.apvts.getParameter (glide.paramId))
        {
            const float eased = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
            const float v = t >= 1.0f ? glide.to : glide.from + (glide.to - glide.from) * eased;
            const float n = juce::jlimit (0.0f, 1.0f, param->getNormalisableRange().convertTo0to1 (v));
            param->setValueNotifyingHost (n);
        }
        if (t >= 1.0f)
            paramGlides.erase (paramGlides.begin() + static_cast<std::ptrdiff_t> (i));
        else
            ++i;
    }
}
