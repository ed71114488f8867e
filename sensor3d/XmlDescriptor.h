#pragma once
#include <tinyxml2.h>

#include <mutex>
#include <string>

namespace sensor3d
{

// One XML descriptor read from the sensor, with the dotted-path lookup ("device.general.pixel_x_max").
// Any thread may call any member: the opening thread parses, the UI and scan threads look up.
class XmlDescriptor
{
public:
    XmlDescriptor();
    void Clear();
    // Parses text; returns whether it was well-formed (a broken text leaves an empty document).
    bool Parse(const char *text, std::size_t length);
    // Text of the element at path; empty when an element on the way is missing or it has no text.
    std::string Lookup(const std::string &path) const;

private:
    mutable std::mutex lock;
    tinyxml2::XMLDocument document;
};

} // namespace sensor3d
