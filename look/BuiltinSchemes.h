// The six colour schemes the plug-in carries, registered once per process
// ahead of any user theme.
#pragma once

namespace trob
{

// Registers RELAY, VOID, HEAT, GLACIER, TARN and PRISM at indices 0 to 5 the
// first time it runs in the process; later calls do nothing.
void registerBuiltInThemes();

} // namespace trob
