// The host's enable port carried into the bypass parameter on a change only.
#include "engine/HostEnableFollower.h"

namespace trob
{
void HostEnableFollower::setValue (float newValue)
{
    const float portValue = newValue >= 0.5f ? 1.0f : 0.0f;
    if (portValue == lastPortValue)
        return;
    lastPortValue = portValue;
    // The host learns the new value through the wrapper, once.
    bypass.setValueNotifyingHost (portValue);
}
} // namespace trob
