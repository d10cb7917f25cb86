// The shared preferences file: "ui.settings" in Corvane/TROB under the user's
// application-data folder, read when the first holder appears and saved when
// the last one lets go.
#include "store/TrobPrefs.h"
#include "store/NumberText.h"
#include "store/SafeXml.h"
#include "store/UserFolders.h"

#include <cstring>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
// Saved when the last holder lets go, never later: a holder may live on any
// thread (a host creates instances away from the message thread), and a save
// timer or change message of the file would reach the message thread after a
// holder there had deleted it. So a change only marks the file to be saved.
constexpr int kNoSaveDelay = -1;

class QuietPropertiesFile : public juce::PropertiesFile
{
public:
    using juce::PropertiesFile::PropertiesFile;

private:
    void propertyChanged() override { setNeedsToBeSaved (true); }
};

juce::PropertiesFile::Options makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "ui";
    options.filenameSuffix = "settings";
    options.folderName = {};
    options.osxLibrarySubFolder = {};
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    // The object only holds the values: it is given no file, and never saves.
    options.doNotSave = true;
    options.millisecondsBeforeSaving = kNoSaveDelay;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

const char* const kFileTag = "PROPERTIES";
const char* const kValueTag = "VALUE";
const char* const kNameAttribute = "name";
const char* const kValueAttribute = "val";

juce::String singleLine (const juce::XmlElement& element)
{
    return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

bool isBoundedName (const juce::String& name)
{
    return name.getNumBytesAsUTF8() <= static_cast<size_t> (trob::prefs::kMaxNameBytes);
}

// The values of the XML form, or nothing when it is no such form.
std::optional<juce::StringPairArray> readXmlForm (const juce::MemoryBlock& bytes)
{
    const auto root = trob::xml::parseFileBytes (bytes);
    if (! root.has_value() || ! root->name.equalsIgnoreCase (kFileTag))
        return std::nullopt;

    juce::StringPairArray values (false);
    int count = 0;
    for (const auto& child : root->children)
    {
        if (! child.name.equalsIgnoreCase (kValueTag))
            continue;
        const auto* name = trob::xml::attributeOf (child, kNameAttribute);
        if (name == nullptr || name->isEmpty())
            continue;
        if (++count > trob::prefs::kMaxValues || ! isBoundedName (*name))
            return std::nullopt;
        if (! child.children.empty())
            values.set (*name, singleLine (*trob::xml::toXmlElement (child.children.front())));
        else if (const auto* value = trob::xml::attributeOf (child, kValueAttribute))
            values.set (*name, *value);
        else
            values.set (*name, {});
    }
    return values;
}

// The values of a binary form: a count, then each name and value as UTF-8
// ending in a zero byte. Every text is checked before a string is made of it.
std::optional<juce::StringPairArray> readBinaryForm (const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock plain;
    const auto* afterMagic = static_cast<const char*> (bytes.getData()) + 4;
    const auto rest = bytes.getSize() - 4;
    if (std::memcmp (bytes.getData(), "CROP", 4) == 0)
    {
        juce::MemoryInputStream compressed (afterMagic, rest, false);
        juce::GZIPDecompressorInputStream unzipped (compressed);
        // One byte past the bound tells a text that unpacks too large.
        unzipped.readIntoMemoryBlock (plain, static_cast<ssize_t> (trob::xml::kMaxBytes + 1));
        if (plain.getSize() > trob::xml::kMaxBytes)
            return std::nullopt;
    }
    else
        plain.append (afterMagic, rest);

    const auto* p = static_cast<const char*> (plain.getData());
    const auto* end = p + plain.getSize();
    const auto readText = [&p, end]() -> std::optional<juce::String> {
        const auto* zero = static_cast<const char*> (std::memchr (p, 0, static_cast<size_t> (end - p)));
        const auto* textEnd = zero != nullptr ? zero : end;
        if (! trob::xml::isValidUtf8 (p, static_cast<size_t> (textEnd - p)))
            return std::nullopt;
        auto text = juce::String::fromUTF8 (p, static_cast<int> (textEnd - p));
        p = zero != nullptr ? zero + 1 : end;
        return text;
    };

    juce::StringPairArray values (false);
    int count = end - p >= 4 ? static_cast<int> (juce::ByteOrder::littleEndianInt (p)) : 0;
    p += end - p >= 4 ? 4 : end - p;
    for (int read = 0; --count >= 0 && p < end; ++read)
    {
        if (read >= trob::prefs::kMaxValues)
            return std::nullopt;
        const auto name = readText();
        const auto value = readText();
        if (! name.has_value() || ! value.has_value() || ! isBoundedName (*name))
            return std::nullopt;
        if (name->isNotEmpty())
            values.set (*name, *value);
    }
    return values;
}

// The element a value is stored as, or null when it is stored as text.
std::unique_ptr<juce::XmlElement> elementForValue (const juce::String& value)
{
    if (! value.trimStart().startsWithChar ('<'))
        return nullptr;
    const auto parsed = trob::xml::parseBounded (value);
    if (! parsed.has_value())
        return nullptr;
    auto element = trob::xml::toXmlElement (*parsed);
    return singleLine (*element) == value ? std::move (element) : nullptr;
}
} // namespace

std::optional<juce::StringPairArray> trob::prefs::readPropertiesFile (const juce::File& file)
{
    const auto bytes = trob::xml::readBoundedBytes (file);
    if (! bytes.has_value())
        return std::nullopt;
    if (bytes->getSize() >= 4
        && (std::memcmp (bytes->getData(), "PROP", 4) == 0 || std::memcmp (bytes->getData(), "CROP", 4) == 0))
        return readBinaryForm (*bytes);
    return readXmlForm (*bytes);
}

namespace
{
// The document juce::PropertiesFile's XML form holds for the values.
std::unique_ptr<juce::XmlElement> documentOf (const juce::StringPairArray& values)
{
    auto doc = std::make_unique<juce::XmlElement> (kFileTag);
    // Prepended from the last, each in constant time: appending walks the list.
    for (int i = values.size(); --i >= 0;)
    {
        auto element = std::make_unique<juce::XmlElement> (kValueTag);
        element->setAttribute (kNameAttribute, values.getAllKeys()[i]);
        if (auto child = elementForValue (values.getAllValues()[i]))
            element->addChildElement (child.release());
        else
            element->setAttribute (kValueAttribute, values.getAllValues()[i]);
        doc->prependChildElement (element.release());
    }
    return doc;
}
} // namespace

bool trob::prefs::writePropertiesFile (const juce::File& file, const juce::StringPairArray& values)
{
    return documentOf (values)->writeTo (file, {});
}

bool trob::prefs::isAsTheFrameworkWritesIt (const juce::File& file)
{
    const auto bytes = trob::xml::readBoundedBytes (file);
    if (! bytes.has_value())
        return false;
    const auto values = readXmlForm (*bytes);
    if (! values.has_value())
        return false;
    // A value kept as text is parsed when it is read as XML, and again by the
    // writer: only text that does not start as XML is passed over at once.
    for (const auto& value : values->getAllValues())
        if (value.trimStart().startsWithChar ('<') && elementForValue (value) == nullptr)
            return false;
    juce::MemoryOutputStream written;
    documentOf (*values)->writeTo (written, {});
    return written.getMemoryBlock() == *bytes;
}

namespace
{
// Something at the path that is no regular file (a link is followed): a FIFO,
// a device, a folder, a link to nothing. It is someone else's, never read,
// removed or written over: the preferences run on their defaults beside it.
bool isSomethingElse (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.exists() && ! file.existsAsFile();
#else
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        return ! S_ISREG (info.st_mode);
    return file.isSymbolicLink();
#endif
}
} // namespace

juce::File TrobPrefs::getSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (trob::folders::kSettingsMaker)
        .getChildFile (trob::folders::kProduct);
}

juce::File TrobPrefs::getSettingsFile()
{
    return getSettingsFolder().getChildFile ("ui.settings");
}

TrobPrefs::TrobPrefs()
{
    const auto folder = getSettingsFolder();
    if (! folder.exists())
        folder.createDirectory();

    props = std::make_unique<QuietPropertiesFile> (juce::File(), makeOptions());
    // A regular file that cannot be read as a preferences file (damaged, over
    // the reader's bound) is replaced by the defaults, written at once.
    const auto file = getSettingsFile();
    if ((! file.exists() && ! file.isSymbolicLink()) || isSomethingElse (file))
        return;
    if (auto values = trob::prefs::readPropertiesFile (file))
        props->getAllProperties() = std::move (*values);
    else
    {
        file.deleteFile();
        trob::prefs::writePropertiesFile (file, {});
    }
}

bool TrobPrefs::get (trob::prefs::BoolKey key) const
{
    return props->containsKey (key.name) ? trob::text::readInt (props->getValue (key.name)) != 0 : key.fallback;
}

int TrobPrefs::get (trob::prefs::IntKey key) const
{
    return props->containsKey (key.name) ? trob::text::readInt (props->getValue (key.name)) : key.fallback;
}

double TrobPrefs::get (trob::prefs::DoubleKey key) const
{
    // "nan" and "inf" are no setting anything can use.
    if (! props->containsKey (key.name))
        return key.fallback;
    return trob::text::readFiniteDouble (props->getValue (key.name)).value_or (key.fallback);
}

TrobPrefs::~TrobPrefs()
{
    const auto file = getSettingsFile();
    if (props->needsToBeSaved() && ! isSomethingElse (file)
        && trob::prefs::writePropertiesFile (file, props->getAllProperties()))
        props->setNeedsToBeSaved (false);
    props.reset();
}
