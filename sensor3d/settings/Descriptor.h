#pragma once
#include <tinyxml2.h>

#include <cstddef>
#include <string>

namespace sensor3d::settings
{

// The two XML descriptors as the settings model reads them: the text at a dotted element path
// ("device.settings.gain.current"). Implemented by the device object over the descriptors it read
// from the sensor (both calls return false without a connection), and by ParsedDescriptors.
class IDescriptorLookup
{
public:
    virtual ~IDescriptorLookup() = default;
    // User descriptor; true when the path exists and its text is not empty.
    virtual bool GetXMLValue(const std::string &path, std::string &value) const = 0;
    // Factory descriptor; the same rule.
    virtual bool GetXMLValueExpert(const std::string &path, std::string &value) const = 0;
};

// One descriptor parsed from untrusted text. Not thread-safe; one owner.
class DescriptorDocument
{
public:
    // The sensor answers into a buffer of this size; anything longer is refused.
    static constexpr std::size_t MaxTextSize = 131072;

    DescriptorDocument();
    // Parses text (up to its first NUL). On failure the document is empty and Error() says why.
    bool Parse(const char *text, std::size_t length);
    bool Parse(const std::string &text) { return Parse(text.data(), text.size()); }
    void Clear();
    const std::string &Error() const { return error; }
    // Text of the element at a dotted path below the document (first child element of each name);
    // empty when an element on the way is missing or has no text.
    std::string Lookup(const std::string &path) const;

private:
    tinyxml2::XMLDocument document;
    std::string error;
};

// User and factory descriptor held as parsed documents.
class ParsedDescriptors : public IDescriptorLookup
{
public:
    DescriptorDocument User;
    DescriptorDocument Factory;

    bool GetXMLValue(const std::string &path, std::string &value) const override;
    bool GetXMLValueExpert(const std::string &path, std::string &value) const override;
};

} // namespace sensor3d::settings
