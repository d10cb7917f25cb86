// The scheme registry. A state call may read it on one host thread while the
// first instance appends user themes on another, so the list sits behind a
// lock and each entry lives in storage of its own that never moves.
#include "look/ColorScheme.h"

#include <memory>
#include <mutex>
#include <vector>

namespace cvn
{
struct SchemeRegistry
{
    std::mutex lock;
    std::vector<std::unique_ptr<const ColorScheme>> entries;
};

SchemeRegistry& schemeRegistry()
{
    static SchemeRegistry instance;
    return instance;
}

void registerScheme (ColorScheme scheme)
{
    auto entry = std::make_unique<const ColorScheme> (std::move (scheme));
    auto& reg = schemeRegistry();
    const std::lock_guard<std::mutex> guard (reg.lock);
    reg.entries.push_back (std::move (entry));
}

const ColorScheme* getScheme (int index)
{
    auto& reg = schemeRegistry();
    const std::lock_guard<std::mutex> guard (reg.lock);
    if (reg.entries.empty())
    {
        static const ColorScheme fallback { {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {} };
        return &fallback;
    }
    const auto last = static_cast<int> (reg.entries.size()) - 1;
    return reg.entries[static_cast<size_t> (juce::jlimit (0, last, index))].get();
}

int getNumSchemes()
{
    auto& reg = schemeRegistry();
    const std::lock_guard<std::mutex> guard (reg.lock);
    return static_cast<int> (reg.entries.size());
}

} // namespace cvn
