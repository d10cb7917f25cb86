// What an LV2 host built on lilv reads from the built bundle and hears from a
// running instance: every choice's labels at the values the parameter takes,
// a symbol per parameter, the plug-in's class, named presets, the value of
// every parameter reported at start-up and a value the host sets reported back.
#include <gtest/gtest.h>

#include "LilvHost.h"

#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace
{
using namespace trob::lilvhost;

constexpr const char* kMinimum = LV2_CORE__minimum;
constexpr const char* kMaximum = LV2_CORE__maximum;
constexpr const char* kScalePoint = LV2_CORE__scalePoint;
constexpr const char* kRdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

std::string idOf (const LilvNode* parameter)
{
    const std::string uri = lilv_node_as_uri (parameter);
    return uri.substr (uri.rfind (':') + 1);
}

class Lv2Bundle : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE (world.plugin, nullptr) << "no plug-in in " << TROB_LV2_BUNDLE; }

    World world;
};

TEST_F (Lv2Bundle, EveryChoiceLabelSitsAtItsValue)
{
    // The designed labels of the filter-slope choices, in value order.
    const std::vector<std::string> slopeLabels { "12 dB/oct", "24 dB/oct", "Shelf", "48 dB/oct" };
    int slopeChoices = 0;

    for (const auto& parameter : world.writableParameters())
    {
        const auto points = world.find (parameter.get(), kScalePoint);
        if (lilv_nodes_size (points.get()) == 0)
            continue;
        const auto id = idOf (parameter.get());
        const float minimum = lilv_node_as_float (world.get (parameter.get(), kMinimum).get());
        const float maximum = lilv_node_as_float (world.get (parameter.get(), kMaximum).get());

        std::map<float, std::string> labelAt;
        LILV_FOREACH (nodes, i, points.get())
        {
            const auto* point = lilv_nodes_get (points.get(), i);
            const auto value = world.get (point, kRdfValue);
            const auto label = world.get (point, kRdfsLabel);
            ASSERT_TRUE (value != nullptr && label != nullptr) << id;
            const float v = lilv_node_as_float (value.get());
            EXPECT_EQ (v, std::round (v)) << id << ": a choice sits at a whole value";
            EXPECT_TRUE (v >= minimum && v <= maximum) << id << ": " << v << " outside " << minimum << ".." << maximum;
            EXPECT_TRUE (labelAt.emplace (v, lilv_node_as_string (label.get())).second) << id << ": two labels at " << v;
        }
        // One label per whole value of the range.
        EXPECT_EQ (labelAt.size(), static_cast<size_t> (maximum - minimum) + 1) << id;

        if (id.find ("_slope") != std::string::npos)
        {
            ++slopeChoices;
            std::vector<std::string> labels;
            for (const auto& [value, label] : labelAt)
                labels.push_back (label);
            EXPECT_EQ (labels, slopeLabels) << id;
            EXPECT_EQ (labelAt.begin()->first, 0.0f) << id;
        }
    }
    EXPECT_EQ (slopeChoices, 6);
}

// Hosts that address parameters by name (jalv's "symbol = value") take the
// symbol lilv derives; it is the parameter's own ID.
TEST_F (Lv2Bundle, EveryParameterHasItsIdAsSymbol)
{
    const auto parameters = world.writableParameters();
    EXPECT_EQ (parameters.size(), 70u);
    std::set<std::string> symbols;
    for (const auto& parameter : parameters)
    {
        const Node symbol { lilv_world_get_symbol (world.world, parameter.get()) };
        ASSERT_NE (symbol, nullptr);
        EXPECT_EQ (lilv_node_as_string (symbol.get()), idOf (parameter.get()));
        symbols.insert (lilv_node_as_string (symbol.get()));
    }
    EXPECT_EQ (symbols.size(), parameters.size());
}

// Hosts file a plug-in under its class: a distortion effect, as the VST3
// bundle's "Fx|Distortion", rather than the bare "Plugin".
TEST_F (Lv2Bundle, FiledAsADistortionEffect)
{
    std::set<std::string> types;
    const auto found = world.find (lilv_plugin_get_uri (world.plugin), "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    LILV_FOREACH (nodes, i, found.get())
        types.insert (lilv_node_as_uri (lilv_nodes_get (found.get(), i)));
    EXPECT_EQ (types.count (LV2_CORE__Plugin), 1u);
    EXPECT_EQ (types.count (LV2_CORE__DistortionPlugin), 1u);

    // What a host that knows the class tree shows.
    const Node core { lilv_new_file_uri (world.world, nullptr, "/usr/lib/lv2/core.lv2/") };
    lilv_world_load_bundle (world.world, core.get());
    lilv_world_load_specifications (world.world);
    lilv_world_load_plugin_classes (world.world);
    const auto* pluginClass = lilv_plugin_get_class (world.plugin);
    ASSERT_NE (pluginClass, nullptr);
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass)), LV2_CORE__DistortionPlugin);
}

// The maintainer's mailbox, if the description names one, is an e-mail address:
// an empty one reads as the description file itself.
TEST_F (Lv2Bundle, AuthorEmailIsAnAddressOrAbsent)
{
    const Node email { lilv_plugin_get_author_email (world.plugin) };
    if (email != nullptr)
    {
        EXPECT_EQ (std::string (lilv_node_as_string (email.get())).rfind ("mailto:", 0), 0u)
            << "author e-mail " << lilv_node_as_string (email.get());
    }
    const Node name { lilv_plugin_get_author_name (world.plugin) };
    ASSERT_NE (name, nullptr) << "the maintainer went with the mailbox";
}

// Every preset the bundle offers has a name, so no host lists a blank entry.
TEST_F (Lv2Bundle, EveryPresetHasAName)
{
    const auto presetClass = world.uri ("http://lv2plug.in/ns/ext/presets#Preset");
    const Nodes presets { lilv_plugin_get_related (world.plugin, presetClass.get()) };
    ASSERT_NE (presets, nullptr);
    EXPECT_GE (lilv_nodes_size (presets.get()), 1u);
    LILV_FOREACH (nodes, i, presets.get())
    {
        const auto* preset = lilv_nodes_get (presets.get(), i);
        lilv_world_load_resource (world.world, preset);
        const auto label = world.get (preset, kRdfsLabel);
        ASSERT_NE (label, nullptr) << lilv_node_as_uri (preset);
        EXPECT_STRNE (lilv_node_as_string (label.get()), "") << lilv_node_as_uri (preset);
    }
}

//==============================================================================
class Lv2Parameters : public Lv2Bundle
{
protected:
    static constexpr int kBlock = 256;

    // Runs blocks, as a host's audio thread does, until `done` holds or about
    // five seconds have passed; the plug-in reports from its own message thread.
    template <typename Done>
    bool runUntil (Instance& instance, Done&& done)
    {
        for (int attempt = 0; attempt < 500; ++attempt)
        {
            instance.run (kBlock);
            if (done())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }
};

TEST_F (Lv2Parameters, StartUpReportsEveryValueAndASetValueComesBack)
{
    Instance instance (world, 48000.0, kBlock);
    ASSERT_TRUE (instance.isValid());

    std::map<std::string, std::pair<float, float>> ranges;
    for (const auto& parameter : world.writableParameters())
        ranges[idOf (parameter.get())] = { lilv_node_as_float (world.get (parameter.get(), kMinimum).get()),
                                           lilv_node_as_float (world.get (parameter.get(), kMaximum).get()) };

    ASSERT_TRUE (runUntil (instance, [&] { return instance.reported.size() >= ranges.size(); }))
        << "reported " << instance.reported.size() << " of " << ranges.size() << " values";
    for (const auto& [id, range] : ranges)
    {
        ASSERT_EQ (instance.reported.count (id), 1u) << id;
        const float value = instance.reported[id];
        EXPECT_TRUE (value >= range.first && value <= range.second) << id << " = " << value;
    }
    // The centre of DISP starts at its default, not at 0.
    EXPECT_NEAR (instance.reported["disp_freq"], 1500.0f, 0.5f);

    instance.reported.clear();
    instance.queueSet ("disp_freq", 2500.0f);
    instance.queueSet ("in_hp_slope", 3.0f);
    ASSERT_TRUE (runUntil (instance, [&]
                           { return instance.reported.count ("disp_freq") + instance.reported.count ("in_hp_slope") == 2; }));
    EXPECT_NEAR (instance.reported["disp_freq"], 2500.0f, 0.5f);
    EXPECT_EQ (instance.reported["in_hp_slope"], 3.0f);
}
} // namespace
