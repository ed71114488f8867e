/*
 * Parses descriptor XML into a document and answers dotted-path lookups on it. Parse replaces
 * whatever was held before, and Lookup then walks the tree one name at a time. The two GetXMLValue
 * forms differ just in which document they ask.
 */
#include "sensor3d/settings/Descriptor.h"

#include <cstring>

namespace sensor3d::settings
{

DescriptorDocument::DescriptorDocument() : document(true, tinyxml2::PRESERVE_WHITESPACE) {}

void DescriptorDocument::Clear()
{
    document.Clear();
    error.clear();
}

bool DescriptorDocument::Parse(const char *text, std::size_t length)
{
    Clear();
    if (text == nullptr || length == 0) {
        error = "The descriptor is empty";
        return false;
    }
    // The size limit applies to the text before the first NUL, so a larger buffer with a short
    // text passes.
    length = strnlen(text, length);
    if (length > MaxTextSize) {
        error = "The descriptor is larger than " + std::to_string(MaxTextSize) + " bytes";
        return false;
    }
    // tinyxml2 refuses nesting deeper than its element depth limit, so hostile nesting cannot
    // exhaust the stack.
    if (document.Parse(text, length) != tinyxml2::XML_SUCCESS) {
        error = std::string("The descriptor is not well-formed XML: ") + document.ErrorStr();
        // The member function Clear() would also erase the error text set just above.
        document.Clear();
        return false;
    }
    if (document.RootElement() == nullptr) {
        error = "The descriptor has no root element";
        return false;
    }
    return true;
}

std::string DescriptorDocument::Lookup(const std::string &path) const
{
    // The walk starts above the root, so the first name must be the root element's. An empty name,
    // as in "a..b" or an empty path, gives an empty result.
    const tinyxml2::XMLNode *node = &document;
    std::size_t start = 0;
    while (node != nullptr) {
        const std::size_t dot = path.find('.', start);
        const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (name.empty())
            return {};
        node = node->FirstChildElement(name.c_str());
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (node == nullptr)
        return {};
    const char *text = node->ToElement()->GetText();
    return text ? std::string(text) : std::string();
}

bool ParsedDescriptors::GetXMLValue(const std::string &path, std::string &value) const
{
    value = User.Lookup(path);
    return !value.empty();
}

bool ParsedDescriptors::GetXMLValueExpert(const std::string &path, std::string &value) const
{
    value = Factory.Lookup(path);
    return !value.empty();
}

} // namespace sensor3d::settings
