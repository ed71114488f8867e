/*
 * Loads the settings tests' input files from a directory fixed at compile time by a macro, which
 * must be a string literal to join with the path.
 */
#pragma once
#include "sensor3d/settings/Descriptor.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

inline std::string FixturePath(const std::string &name)
{
    return std::string(LUMETRA_TEST_DATA "/sensor3d_settings/") + name;
}

inline std::string ReadFixture(const std::string &name)
{
    // Binary mode keeps line ends as they are. A missing file gives an empty string, not an error.
    std::ifstream file(FixturePath(name), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Descriptors parsed from the fixture files.
inline std::unique_ptr<sensor3d::settings::ParsedDescriptors>
LoadDescriptors(const std::string &user, const std::string &factory = "factory_descriptor.xml")
{
    auto descriptors = std::make_unique<sensor3d::settings::ParsedDescriptors>();
    descriptors->User.Parse(ReadFixture(user));
    descriptors->Factory.Parse(ReadFixture(factory));
    return descriptors;
}
