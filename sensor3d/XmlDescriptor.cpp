/*
 * Holds one parsed XML text behind a mutex and answers dotted-path queries on it, so a lookup sees
 * a whole document or an empty one, not a half-parsed text.
 */
#include "sensor3d/XmlDescriptor.h"

namespace sensor3d
{

XmlDescriptor::XmlDescriptor() : document(true, tinyxml2::PRESERVE_WHITESPACE) {}

void XmlDescriptor::Clear()
{
    std::lock_guard guard(lock);
    document.Clear();
}

bool XmlDescriptor::Parse(const char *text, std::size_t length)
{
    std::lock_guard guard(lock);
    const bool ok = document.Parse(text, length) == tinyxml2::XML_SUCCESS;
    if (!ok)
        document.Clear();
    return ok;
}

std::string XmlDescriptor::Lookup(const std::string &path) const
{
    std::lock_guard guard(lock);
    const tinyxml2::XMLNode *current = &document;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = path.find('.', start);
        const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        current = current->FirstChildElement(name.c_str());
        if (current == nullptr)
            return {};
        if (dot == std::string::npos)
            break;
        // For "device.general" the dot is at 6, so the next name starts at 7; that pass finds no
        // dot and ends the loop.
        start = dot + 1;
    }
    const char *text = current->ToElement()->GetText();
    // The text belongs to the document, so it is copied while the lock is held.
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace sensor3d
