// A minimal LV2 host on lilv, the library jalv and many other hosts build on:
// it reads the built bundle's metadata the way they do and runs one instance
// with the features the plug-in requires, talking to its parameters through
// patch:Set messages on the atom ports, telling it the transport's position
// and hearing whether its state changed.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trob::lilvhost
{
inline const char* const kPluginUri = "https://corvane.audio/plugins/trob";

// Node helpers: lilv hands out nodes the caller frees.
struct NodeDeleter
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

struct NodesDeleter
{
    void operator() (LilvNodes* nodes) const { lilv_nodes_free (nodes); }
};
using Nodes = std::unique_ptr<LilvNodes, NodesDeleter>;

// The world with the built bundle loaded, and the plug-in in it.
class World
{
public:
    World()
    {
        world = lilv_world_new();
        std::string path = TROB_LV2_BUNDLE;
        if (path.back() != '/')
            path += '/';
        Node bundle { lilv_new_file_uri (world, nullptr, path.c_str()) };
        lilv_world_load_bundle (world, bundle.get());
        Node uri { lilv_new_uri (world, kPluginUri) };
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.get());
        if (plugin != nullptr)
            lilv_world_load_resource (world, lilv_plugin_get_uri (plugin));
    }

    ~World() { lilv_world_free (world); }

    World (const World&) = delete;
    World& operator= (const World&) = delete;

    Node uri (const char* text) const { return Node { lilv_new_uri (world, text) }; }

    // Every object of (subject, predicate).
    Nodes find (const LilvNode* subject, const char* predicate) const
    {
        const auto p = uri (predicate);
        return Nodes { lilv_world_find_nodes (world, subject, p.get(), nullptr) };
    }

    // The one object of (subject, predicate), or null.
    Node get (const LilvNode* subject, const char* predicate) const
    {
        const auto p = uri (predicate);
        return Node { lilv_world_get (world, subject, p.get(), nullptr) };
    }

    // The parameters a host may write, as the bundle lists them.
    std::vector<Node> writableParameters() const
    {
        std::vector<Node> result;
        const auto nodes = find (lilv_plugin_get_uri (plugin), LV2_PATCH__writable);
        LILV_FOREACH (nodes, i, nodes.get())
            result.emplace_back (lilv_node_duplicate (lilv_nodes_get (nodes.get(), i)));
        return result;
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};

// URIs to numbers, as a host's urid:map feature does.
class UridMap
{
public:
    UridMap()
    {
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
        { return static_cast<UridMap*> (handle)->idFor (uri); };
    }

    LV2_URID idFor (const std::string& uri)
    {
        const auto it = ids.find (uri);
        if (it != ids.end())
            return it->second;
        const auto id = static_cast<LV2_URID> (ids.size() + 1);
        ids.emplace (uri, id);
        uris.push_back (uri);
        return id;
    }

    std::string uriFor (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1] : std::string(); }

    LV2_URID_Map map {};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// One running instance: stereo audio, the atom ports and the control ports.
// Its audio buffers hold the announced maximum block, or longestBlock samples
// for a host that runs longer ones.
class Instance
{
public:
    static constexpr uint32_t kAtomCapacity = 64 * 1024;

    Instance (const World& w, double rate, int maxBlock, int longestBlock = 0)
        : world (w), maxBlockLength (maxBlock)
    {
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map.idFor (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                       map.idFor (LV2_ATOM__Int), &maxBlockLength };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        mapFeature = { LV2_URID__map, &map.map };
        optionsFeature = { LV2_OPTIONS__options, options };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (world.plugin, rate, features);
        if (instance == nullptr)
            return;

        for (auto& channel : audio)
            channel.assign (static_cast<size_t> (std::max (maxBlock, longestBlock)), 0.0f);
        inputAtoms.assign (kAtomCapacity / sizeof (uint64_t), 0);
        outputAtoms.assign (kAtomCapacity / sizeof (uint64_t), 0);

        connect ("audio_in_1", audio[0].data());
        connect ("audio_in_2", audio[1].data());
        connect ("audio_out_1", audio[2].data());
        connect ("audio_out_2", audio[3].data());
        connect ("in", inputAtoms.data());
        connect ("out", outputAtoms.data());
        connect ("latency", &latency);
        connect ("freeWheeling", &freeWheeling);
        connect ("enabled", &enabled);
        lilv_instance_activate (instance);
        clearInput();
    }

    ~Instance()
    {
        if (instance == nullptr)
            return;
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool isValid() const noexcept { return instance != nullptr; }

    // Queues a patch:Set of the plug-in's parameter `id` (plain value) for the next run.
    void queueSet (const std::string& id, float value)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object (&forge, &frame, 0, map.idFor (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, map.idFor (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, parameterUrid (id));
        lv2_atom_forge_key (&forge, map.idFor (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &frame);
    }

    // Queues a patch:Get for the next run: of the plug-in's parameter `id`, or
    // of every value when `id` is empty.
    void queueGet (const std::string& id = {})
    {
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object (&forge, &frame, 0, map.idFor (LV2_PATCH__Get));
        if (! id.empty())
        {
            lv2_atom_forge_key (&forge, map.idFor (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, parameterUrid (id));
        }
        lv2_atom_forge_pop (&forge, &frame);
    }

    // Queues the transport's position for the next run, as a host tells it
    // at the start of a block: `frame` samples in, at `beat` quarter notes, in
    // 4/4 at `bpm`, playing at normal speed or (speed 0) stopped.
    void queuePosition (int64_t frame, double beat, float bpm, float speed = 1.0f)
    {
        constexpr float kBeatsPerBar = 4.0f;
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, map.idFor (LV2_TIME__Position));
        lv2_atom_forge_key (&forge, map.idFor (LV2_TIME__frame));
        lv2_atom_forge_long (&forge, frame);
        lv2_atom_forge_key (&forge, map.idFor (LV2_TIME__speed));
        lv2_atom_forge_float (&forge, speed);
        lv2_atom_forge_key (&forge, map.idFor (LV2_TIME__bar));
        lv2_atom_forge_long (&forge, static_cast<int64_t> (std::floor (beat / kBeatsPerBar)));
        lv2_atom_forge_key (&forge, map.idFor (LV2_TIME__barBeat));
        lv2_atom_forge_float (&forge, static_cast<float> (beat - kBeatsPerBar * std::floor (beat / kBeatsPerBar)));
        lv2_atom_forge_key (&forge, map.idFor (LV2_TIME__beat));
        lv2_atom_forge_double (&forge, beat);
        lv2_atom_forge_key (&forge, map.idFor (LV2_TIME__beatUnit));
        lv2_atom_forge_int (&forge, 4);
        lv2_atom_forge_key (&forge, map.idFor (LV2_TIME__beatsPerBar));
        lv2_atom_forge_float (&forge, kBeatsPerBar);
        lv2_atom_forge_key (&forge, map.idFor (LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float (&forge, bpm);
        lv2_atom_forge_pop (&forge, &object);
    }

    // One block of `samples` (at most the buffers' length); the output
    // sequence's patch:Set values land in `reported`, keyed by parameter ID.
    void run (uint32_t samples)
    {
        runPlugin (samples);
        collect();
    }

    // The two halves of run: the plug-in's own call, then the host's reading
    // of what it sent and the fresh input sequence.
    void runPlugin (uint32_t samples)
    {
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (outputAtoms.data());
        out->atom.type = 0;
        out->atom.size = kAtomCapacity - sizeof (LV2_Atom);
        lilv_instance_run (instance, samples);
    }

    void collect()
    {
        clearInput();
        readReports();
    }

    // A parameter's URID from its ID.
    LV2_URID parameterUrid (const std::string& id) { return map.idFor (std::string (kPluginUri) + ":" + id); }

    std::map<std::string, float> reported;
    int reportedMessages = 0; // every value message the plug-in has sent
    int stateChanges = 0;     // every state:StateChanged it has sent
    // Connects the port named `symbol` to `data`; null leaves it unconnected.
    void connect (const char* symbol, void* data)
    {
        Node node { lilv_new_string (world.world, symbol) };
        if (const auto* port = lilv_plugin_get_port_by_symbol (world.plugin, node.get()))
            lilv_instance_connect_port (instance, lilv_port_get_index (world.plugin, port), data);
    }

    std::vector<float> audio[4]; // in left, in right, out left, out right
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;

private:
    void clearInput()
    {
        lv2_atom_forge_init (&forge, &map.map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputAtoms.data()), kAtomCapacity);
        // The sequence frame stays open: each event written grows its size.
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
    }

    void readReports()
    {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (outputAtoms.data());
        if (sequence->atom.type != map.idFor (LV2_ATOM__Sequence))
            return;
        const std::string prefix = std::string (kPluginUri) + ":";
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            if (event->body.type != map.idFor (LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype == map.idFor (LV2_STATE__StateChanged))
                ++stateChanges;
            if (object->body.otype != map.idFor (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, map.idFor (LV2_PATCH__property), &property, map.idFor (LV2_PATCH__value),
                                 &value, 0);
            if (property == nullptr || value == nullptr || property->type != map.idFor (LV2_ATOM__URID)
                || value->type != map.idFor (LV2_ATOM__Float))
                continue;
            const auto uri = map.uriFor (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            if (uri.rfind (prefix, 0) == 0)
            {
                reported[uri.substr (prefix.size())] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
                ++reportedMessages;
            }
        }
    }

    const World& world;
    UridMap map;
    int32_t maxBlockLength = 0;
    LV2_Options_Option options[2] {};
    LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
    LilvInstance* instance = nullptr;
    std::vector<uint64_t> inputAtoms, outputAtoms;
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequenceFrame {};
};
} // namespace trob::lilvhost
